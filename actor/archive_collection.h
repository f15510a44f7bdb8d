// The serialization library's collection form as the actor files hold it:
// "count", then "item_version" (only above archive version 3), then "count"
// elements "item". Shared by the command-table reader (command.cpp) and the
// preset reader (preset_archive.cpp).
//
// Reading grows a collection only by items that actually parse, so a damaged
// count cannot make it reserve memory the file does not hold.
#pragma once

#include <boost/archive/basic_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <cstddef>
#include <utility>
#include <vector>

namespace archive_collection {

// Reads a collection's "count" and, where the archive has it,
// "item_version"; answers the count.
template <class Archive>
std::size_t loadCount(Archive& ar) {
  boost::serialization::collection_size_type count;
  ar >> BOOST_SERIALIZATION_NVP(count);
  if (ar.get_library_version() > boost::archive::library_version_type(3)) {
    boost::serialization::item_version_type item_version(0);
    ar >> BOOST_SERIALIZATION_NVP(item_version);
  }
  return count;
}

// A vector in the collection form. It carries the same class information a
// vector would, so it reads and writes exactly the library's own vector form;
// each element type makes its own class in the archive, as each vector type
// does.
template <class T>
struct sequence {
  std::vector<T>* items;

  template <class Archive>
  void save(Archive& ar, const unsigned int) const {
    const boost::serialization::collection_size_type count(items->size());
    ar << BOOST_SERIALIZATION_NVP(count);
    const boost::serialization::item_version_type item_version(0);
    ar << BOOST_SERIALIZATION_NVP(item_version);
    for (const T& item : *items) ar << BOOST_SERIALIZATION_NVP(item);
  }

  template <class Archive>
  void load(Archive& ar, const unsigned int) {
    items->clear();
    for (std::size_t n = loadCount(ar); n > 0; --n) {
      T item{};
      ar >> BOOST_SERIALIZATION_NVP(item);
      items->push_back(std::move(item));
    }
  }

  BOOST_SERIALIZATION_SPLIT_MEMBER()
};

}  // namespace archive_collection
