// Background music: one track at a time, chosen by name from the music table
// "/data/bgm/define.txt". Every track is a streamed sound that plays once or
// loops between a loop and a wrap position.
//
// Reading the table loads no sound: a track's sound is loaded (its stream
// opened) the first time the track is played, so a table of thousands of
// tracks costs little memory and holds no file open. A loaded sound stays
// loaded until the kit shuts down; the manager never releases it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace xtal { struct Value; }

class CBGM {
 public:
  struct bgmEntry {
    std::string file;      // the sound file, below "data/bgm/"
    int64_t loop = 0;      // loop and wrap positions of a looping track
    int64_t wrap = 0;      // (-1: the end of the sound)
    int32_t playType = 1;  // kit::kPlayOnce or kit::kPlayLoop
    bool loaded = false;   // the sound's load has been tried
    int32_t handle = -1;   // sound handle once loaded, -1 when the file failed to load
  };

  // Reads the table below the current directory.
  CBGM();
  // Reads the table below baseDir (the folder that holds "data").
  explicit CBGM(const std::string& baseDir);

  // Starts a track unless it is the current one; an unknown name: nothing.
  void play(const std::string& name);
  void stop();
  // Passed on unchanged; applies at once to the current track.
  void setVolume(int32_t v);

  // Defines the script methods on the class object (run once by the runtime
  // when the class is first requested); in engine/script_api.cpp.
  static void bind(xtal::Value cls);

  int32_t current() const { return current_; }
  int32_t volume() const { return volume_; }
  // The table's entry of `name` (its sound perhaps not loaded yet), or null.
  const bgmEntry* find(const std::string& name) const;
  // The sound of track `name`, loaded now if it was not yet (positions set):
  // its handle, -1 for an unknown name or a sound that failed to load.
  int32_t trackSound(const std::string& name);
  std::size_t size() const { return table_.size(); }

 private:
  void readTable();
  void addLine(std::string_view line, int lineNumber);
  int32_t load(bgmEntry& entry);

  std::string baseDir_;
  std::string tablePath_;
  std::unordered_map<std::string, bgmEntry> table_;
  int32_t current_ = -1;
  int32_t volume_ = 255;
};
