// The form check that a preset file passes before the serialization
// library's XML reader sees it.
//
// The library's reader trusts the numbers a file gives it: the class number
// of a pointer picks the loader from the classes it has met so far, an object
// number picks an object it has already made, and a tracking level makes it
// record any object's address. A file of another form (another order of
// classes, a tracked object that is not a command, a number out of step)
// can make it use the wrong loader or hand out an object of the wrong type,
// which is reading through a bad pointer. So the whole file is checked first
// against exactly the form the library writes for a preset, with the class
// and object numbers the reader will assign; only a file that passes is read.
//
// The check also bounds what the reader does: every collection's count is the
// number of items that follow, and every end tag names its own element.
#pragma once

#include <string>
#include <string_view>

namespace archive_check {

// The three forms in which files hold the motion map (preset_archive.cpp):
// with class information, as the library writes a standard map; or with
// none, as a map type of the object-only level writes it, which takes a class
// number like any class unless it is never tracked.
enum class motionMapForm { withClass, plainNumbered, plainUnnumbered };

struct presetForm {
  motionMapForm motionMap = motionMapForm::withClass;
};

// Checks bytes; on failure answers false with what is wrong (and the line)
// in error.
bool checkPreset(std::string_view bytes, presetForm& form, std::string& error);

}  // namespace archive_check
