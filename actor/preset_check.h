// The form check that a preset file passes before the serialization
// library's XML reader sees it (preset_archive.cpp).
//
// The library's reader trusts the numbers a file gives it: a pointer's class
// number picks the loader from the classes it has met so far, an object
// number picks an object it has already made, a tracking level decides
// whether it records an object's address, and a count of items is taken as
// given. A file of another form (another order of classes, a tracked object
// that is not a command, a number out of step, a class introduced twice) can
// make it use the wrong loader, hand out an object of the wrong type or write
// past its tables, and an end tag longer than the element it closes makes it
// read past the end of that element's name. So the whole file is checked
// first against exactly the form the library writes for a preset (whichever
// library version wrote it), with the class and object numbers the reader
// will assign; only a file that passes is read.
//
// The check builds nothing: it walks the bytes once, parsing every value as
// the reader will, so that the reader meets no surprise either.
#pragma once

#include <string>
#include <string_view>

namespace preset_check {

// The three forms in which files hold the motion map: with class
// information, as the library writes a standard map; or with none, as a map
// type of the object-only level writes it, which takes a class number like
// any class unless it is never tracked. The reader reads each form through a
// type of its own, so that it numbers the classes after the map as the
// writer did.
enum class motionMapForm { withClass, plainNumbered, plainUnnumbered };

// Checks bytes. A file of the form answers true with its motion-map form;
// any other answers false with the line and the fault in error.
bool checkPreset(std::string_view bytes, motionMapForm& form, std::string& error);

}  // namespace preset_check
