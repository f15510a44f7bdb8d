// Sounds and the mixer. Sounds are decoded with libsndfile, either whole
// into memory (load mode 0) or while playing, a block at a time (load mode
// 3: from the file on disk, or from the archived bytes held in memory). Each
// sound handle is one voice: playing it again starts it over. The mixer runs
// on the audio device's thread (sdl/audio_device.cpp) or when a test pulls
// it (headless backend); one mutex guards sounds and voices.
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/kit/internal.h"

namespace kit {
namespace {

using detail::audio::kRate;
constexpr int64_t kStreamBlock = 4096;   // frames decoded at a time while streaming

// libsndfile reading from bytes in memory (archived sounds).
struct MemoryIo {
  std::vector<uint8_t> bytes;
  sf_count_t pos = 0;
};
sf_count_t memLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryIo*>(user)->bytes.size()); }
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MemoryIo*>(user);
  sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : static_cast<sf_count_t>(m->bytes.size());
  sf_count_t p = base + offset;
  if (p < 0 || p > static_cast<sf_count_t>(m->bytes.size())) return -1;
  m->pos = p;
  return p;
}
sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryIo*>(user);
  sf_count_t n = std::min<sf_count_t>(count, static_cast<sf_count_t>(m->bytes.size()) - m->pos);
  if (n <= 0) return 0;
  std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
sf_count_t memWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memTell(void* user) { return static_cast<MemoryIo*>(user)->pos; }
SF_VIRTUAL_IO g_memIo = {memLength, memSeek, memRead, memWrite, memTell};

struct Sound {
  int64_t length = 0;     // frames of the file
  int channels = 0;
  int rate = kRate;
  std::vector<int16_t> pcm;   // stereo frames; the whole sound, or the current block
  // Streaming: the open decoder and the frames of the block in `pcm`.
  SNDFILE* file = nullptr;
  std::unique_ptr<MemoryIo> memory;
  std::vector<int16_t> raw;   // one block in the file's channel layout
  int64_t blockStart = 0, blockFrames = 0;
  int64_t loopPos = 0;
  int64_t wrapPos = -1;   // -1: the end
  // The voice.
  bool playing = false, looping = false;
  int64_t pos = 0;        // frame of the file
  uint32_t frac = 0;      // position between frames, 16.16, when the rate differs
  int volume = 255;

  ~Sound() {
    if (file) sf_close(file);
  }
};

std::mutex g_mutex;
int g_loadMode = kSoundInMemory;
std::vector<std::unique_ptr<Sound>> g_sounds;   // handle = index + 1

Sound* lookup(int handle) {
  if (handle < 1 || static_cast<size_t>(handle) > g_sounds.size()) return nullptr;
  return g_sounds[handle - 1].get();
}

// Sets a loop or wrap position: a sample before the sound's end.
int setPosition(int sound, int64_t sample, int64_t Sound::*position) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Sound* s = lookup(sound);
  if (!s || sample < 0 || sample >= s->length) return -1;
  s->*position = sample;
  return 0;
}

// Decodes `frames` frames into `out` as stereo; returns the frames read.
int64_t decode(SNDFILE* f, int channels, std::vector<int16_t>& raw, int16_t* out, int64_t frames) {
  raw.resize(static_cast<size_t>(frames * channels));
  int64_t got = sf_readf_short(f, raw.data(), frames);
  for (int64_t i = 0; i < got; ++i) {
    int16_t l = raw[static_cast<size_t>(i * channels)];
    int16_t r = channels > 1 ? raw[static_cast<size_t>(i * channels + 1)] : l;
    out[2 * i] = l;
    out[2 * i + 1] = r;
  }
  return got;
}

// The stereo frame at `frame` of a sound (frame < length).
inline const int16_t* frameAt(Sound& s, int64_t frame) {
  if (!s.file) return &s.pcm[static_cast<size_t>(frame * 2)];
  if (frame < s.blockStart || frame >= s.blockStart + s.blockFrames) {
    s.blockStart = frame;
    s.blockFrames = 0;
    if (sf_seek(s.file, frame, SEEK_SET) >= 0)
      s.blockFrames = decode(s.file, s.channels, s.raw, s.pcm.data(), kStreamBlock);
    if (s.blockFrames <= 0) {   // a damaged stream: play silence from here
      s.blockFrames = 1;
      s.pcm[0] = s.pcm[1] = 0;
    }
  }
  return &s.pcm[static_cast<size_t>((frame - s.blockStart) * 2)];
}

void mixVoice(Sound& s, int32_t* acc, size_t frames) {
  const uint32_t step = static_cast<uint32_t>((static_cast<uint64_t>(s.rate) << 16) / kRate);
  // A wrap position at or before the loop position would loop on nothing:
  // the sound then runs to its end before going back.
  const int64_t end = s.looping && s.wrapPos > s.loopPos ? s.wrapPos : s.length;
  const int32_t gain = s.volume;
  for (size_t i = 0; i < frames; ++i) {
    if (s.pos >= end) {
      if (!s.looping || s.loopPos >= s.length) { s.playing = false; return; }
      s.pos = s.loopPos;
    }
    const int16_t* f = frameAt(s, s.pos);
    acc[2 * i] += f[0] * gain / 255;
    acc[2 * i + 1] += f[1] * gain / 255;
    uint32_t next = s.frac + step;
    s.pos += next >> 16;
    s.frac = next & 0xFFFF;
  }
}

}  // namespace

namespace detail::audio {

void mix(int16_t* out, size_t frames) {
  int32_t acc[1024];
  std::lock_guard<std::mutex> lock(g_mutex);
  while (frames > 0) {
    size_t n = std::min<size_t>(frames, 512);
    std::fill(acc, acc + 2 * n, 0);
    for (auto& s : g_sounds)
      if (s && s->playing) mixVoice(*s, acc, n);
    for (size_t i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
    out += 2 * n;
    frames -= n;
  }
}

void releaseAll() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sounds.clear();
}

}  // namespace detail::audio

void setSoundLoadMode(int mode) { g_loadMode = mode; }

int loadSound(const std::string& path, int /*buffers*/) {
  auto s = std::make_unique<Sound>();
  SF_INFO info{};
  std::string disk = detail::diskPath(path);
  if (g_loadMode == kSoundStreamed && !disk.empty()) {
    s->file = sf_open(disk.c_str(), SFM_READ, &info);
  } else {
    s->memory = std::make_unique<MemoryIo>();
    // Found nowhere: no sound, and no word (callers probe for files); a
    // file that cannot be read has had its line from the reader.
    if (!detail::readWholeFile(path, s->memory->bytes)) return -1;
    s->file = sf_open_virtual(&g_memIo, SFM_READ, &info, s->memory.get());
  }
  if (!s->file) {
    std::fprintf(stderr, "kit: %s: not a sound this build can decode (%s)\n", path.c_str(), sf_strerror(nullptr));
    return -1;
  }
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
    std::fprintf(stderr, "kit: %s: a sound without channels, rate or length\n", path.c_str());
    return -1;
  }
  s->length = info.frames;
  s->channels = info.channels;
  s->rate = info.samplerate;
  try {
    if (g_loadMode == kSoundStreamed) {
      s->pcm.assign(static_cast<size_t>(kStreamBlock * 2), 0);
      s->raw.reserve(static_cast<size_t>(kStreamBlock * s->channels));
      s->blockFrames = 0;
    } else {
      s->pcm.assign(static_cast<size_t>(s->length * 2), 0);
      int64_t got = decode(s->file, s->channels, s->raw, s->pcm.data(), s->length);
      if (got < s->length) s->length = std::max<int64_t>(got, 0);
      sf_close(s->file);
      s->file = nullptr;
      s->memory.reset();
      s->raw = {};
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kit: %s: no memory for its %lld samples\n", path.c_str(), static_cast<long long>(s->length));
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sounds.push_back(std::move(s));
  return static_cast<int>(g_sounds.size());
}

int64_t getSoundLength(int sound) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Sound* s = lookup(sound);
  return s ? s->length : -1;
}

int setSoundLoopPosition(int sound, int64_t sample) { return setPosition(sound, sample, &Sound::loopPos); }
int setSoundWrapPosition(int sound, int64_t sample) { return setPosition(sound, sample, &Sound::wrapPos); }

int playSound(int sound, int playType) {
  detail::activeBackend().noteSound(detail::SoundCall::Play, sound, playType);
  std::lock_guard<std::mutex> lock(g_mutex);
  Sound* s = lookup(sound);
  if (!s) return -1;
  s->playing = s->length > 0;
  s->looping = playType == kPlayLoop;
  s->pos = 0;
  s->frac = 0;
  return 0;
}

int stopSound(int sound) {
  detail::activeBackend().noteSound(detail::SoundCall::Stop, sound, 0);
  std::lock_guard<std::mutex> lock(g_mutex);
  Sound* s = lookup(sound);
  if (!s) return -1;
  s->playing = false;
  return 0;
}

int setSoundVolume(int sound, int volume) {
  detail::activeBackend().noteSound(detail::SoundCall::Volume, sound, volume);
  std::lock_guard<std::mutex> lock(g_mutex);
  Sound* s = lookup(sound);
  if (!s) return -1;
  s->volume = std::clamp(volume, 0, 255);
  return 0;
}

bool soundPlaying(int sound) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Sound* s = lookup(sound);
  return s && s->playing;
}

}  // namespace kit
