// Soak run of the whole engine road on the headless kit: a generated game
// whose music table has thousands of tracks and whose scenes change every
// few frames, each scene playing its track and making ordinary garbage
// every frame. The resident memory and the open file descriptors are
// sampled over the run; after the warm-up both must stay flat, and the
// descriptors few.
//
//   soak_engine [frames [tracks [frames_per_scene]]]
//
// Defaults: 360,000 frames (100 minutes of game time, a few seconds of CPU),
// 10,000 tracks, a scene change every 60 frames; about 30 samples. Prints one line per sample and a verdict; the exit
// status is 0 when the run stayed flat, 1 when it grew. Not part of CI (it
// takes a while and measures the machine as much as the code).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/extension.h"
#include "engine/globals.h"
#include "engine/main_loop.h"
#include "engine/process_setup.h"
#include "engine/scene_manager.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "platform/xtal/xtal.h"

namespace fs = std::filesystem;

namespace {

// The run's parameters and what it has seen so far.
struct soakRun {
  long frames = 360000;
  long tracks = 10000;
  long framesPerScene = 60;
  long sampleEvery = 12000;
  long frame = 0;
  double warmRss = 0;  // resident memory at the end of the warm-up
  double peakRss = 0;  // the largest sample after it
  int warmFds = 0, peakFds = 0;
  std::string folder;
};

soakRun& run() {
  static soakRun* r = new soakRun;  // outlives every exit handler
  return *r;
}

double residentMegabytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A mono 16-bit WAV of `samples` samples of a quiet ramp.
void writeWav(const fs::path& path, int samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + samples * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(22050);
  u32(44100);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(samples * 2);
  for (int n = 0; n < samples; ++n) u16(uint16_t(n % 64));
}

// Three scenes in a ring, each playing its own track from "init" and making
// garbage (arrays, strings, a map) in every "passive".
void writeGame(const soakRun& r) {
  const fs::path data = fs::path(r.folder) / "data";
  fs::create_directories(data / "system");
  fs::create_directories(data / "scene");
  fs::create_directories(data / "bgm");
  std::ofstream(data / "system" / "system.xtal") << "TITLE: \"Soak\";\n";
  writeWav(data / "bgm" / "track.wav", 22050);
  {
    std::ofstream table(data / "bgm" / "define.txt");
    for (long i = 0; i < r.tracks; ++i) table << "track.wav," << (i % 100) << ",-1,T" << i << "\n";
  }
  const char* ring[] = {"start", "second", "third"};
  for (int i = 0; i < 3; ++i) {
    const std::string track = "T" + std::to_string(r.tracks > 0 ? (i * 997) % r.tracks : 0);
    const std::string volume = std::to_string(128 + i * 40);
    const std::string next = ring[(i + 1) % 3];
    std::ofstream(data / "scene" / (std::string(ring[i]) + ".xtal"))
        << "frames: 0;\n"
        << "kept: [];\n"
        << "fun init(sm) {\n"
        << "  getBGMManager().play(\"" + track + "\");\n"
        << "  getBGMManager().setVolume(" + volume + ");\n"
        << "}\n"
        << "fun passive(sm) {\n"
        << "  frames = frames + 1;\n"
        << "  junk: [frames, frames.to_s ~ \" frames\", [1, 2, 3]];\n"
        << "  m: [:];\n"
        << "  m[\"frames\"] = junk;\n"
        << "  kept.push_back(frames);\n"
        << "  if (kept.length > 100) { kept = []; }\n"
        << "  if (frames == " + std::to_string(r.framesPerScene) + ") { sm.changeScene(\"" + next + "\"); }\n"
        << "}\n";
  }
}

// The work of a layer slot: samples, and closes the window after the last
// frame (the loop then ends the process through its usual exit).
void sampleFrame(int, int) {
  soakRun& r = run();
  ++r.frame;
  if (r.frame % r.sampleEvery == 0 || r.frame == 1) {
    const double rss = residentMegabytes();
    const int fds = openDescriptors();
    std::printf("%8ld %10.1f %6d %10zu\n", r.frame, rss, fds, xtal::liveObjectCount());
    std::fflush(stdout);
    // The warm-up: the first tenth of the run, and at least one whole ring
    // of scenes (each has loaded its track), after which nothing should grow.
    const long warmUp = std::max(r.frames / 10, 3 * r.framesPerScene + 1);
    if (r.frame <= warmUp) {
      r.warmRss = rss;
      r.warmFds = fds;
    } else {
      r.peakRss = std::max(r.peakRss, rss);
      r.peakFds = std::max(r.peakFds, fds);
    }
  }
  if (r.frame >= r.frames) kit::headless::setWindowClosed(true);
}

void verdict() {
  const soakRun& r = run();
  fs::remove_all(r.folder);
  const double growth = r.peakRss - r.warmRss;
  // Flat: within 2 MB (allocator noise) and no descriptor more than after
  // the warm-up; and the music table holds no file open (only the few
  // tracks that played have their streams open).
  const bool flat = growth <= 2.0 && r.peakFds <= r.warmFds && r.warmFds < 64;
  std::printf("after warm-up: %.1f MB, %d descriptors; peak after: %.1f MB (%+.1f MB), %d descriptors: %s\n", r.warmRss,
              r.warmFds, r.peakRss, growth, r.peakFds, flat ? "flat" : "GROWS");
  std::fflush(stdout);
  if (!flat) std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  soakRun& r = run();
  if (argc > 1) r.frames = std::max(1L, std::atol(argv[1]));
  if (argc > 2) r.tracks = std::max(0L, std::atol(argv[2]));
  if (argc > 3) r.framesPerScene = std::max(1L, std::atol(argv[3]));
  r.sampleEvery = std::max(1L, r.frames / 30);
  char pattern[] = "/tmp/brisen-soak-XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  r.folder = pattern;
  writeGame(r);
  std::printf("soak: %ld frames, %ld tracks, a scene change every %ld frames\n", r.frames, r.tracks, r.framesPerScene);
  std::printf("%8s %10s %6s %10s\n", "frame", "rss_MB", "fds", "objects");
  // The verdict runs last among the exit handlers registered before the
  // engine's own: after the loop has ended.
  std::atexit(verdict);
  setExecutableFolderForTesting(r.folder);
  kit::headless::install();
  kit::headless::setRecording(false);
  extension().mapRender = &sampleFrame;
  getSceneManager().addSlotMapRender(0, 0, 1000);
  runEngine();
}
