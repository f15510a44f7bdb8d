// Background music: one track at a time, chosen by name from the music table
// "/data/bgm/define.txt". Every track is a streamed sound that plays once or
// loops between a loop and a wrap position. The sounds stay loaded until the
// kit shuts down; the manager never releases them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace xtal { struct Value; }

class CBGM {
 public:
  struct bgmEntry {
    int32_t handle = -1;   // sound handle, -1 when the file failed to load
    int32_t playType = 1;  // kit::kPlayOnce or kit::kPlayLoop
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
  const bgmEntry* find(const std::string& name) const;
  std::size_t size() const { return table_.size(); }

 private:
  void readTable(const std::string& baseDir);

  std::unordered_map<std::string, bgmEntry> table_;
  int32_t current_ = -1;
  int32_t volume_ = 255;
};
