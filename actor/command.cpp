#include "actor/command.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/version.hpp>
#include <exception>
#include <istream>
#include <sstream>

// Stored class versions: 2 added "trigger" to a command; older entries are
// trigger commands. Newer stored versions are read like these.
BOOST_CLASS_VERSION(CCommand, 1)
BOOST_CLASS_VERSION(CCommand::commandPreset, 2)

namespace {

// A direction or button sequence in the library's collection form: "count",
// "item_version" (only above library version 3), then the items. It carries
// the same class information a vector would, so files read and write exactly
// as the library's own vector form; reading grows the vector only by items
// that actually parse, so a damaged count cannot make it reserve memory the
// file does not hold.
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
    boost::serialization::collection_size_type count;
    ar >> BOOST_SERIALIZATION_NVP(count);
    if (ar.get_library_version() > boost::archive::library_version_type(3)) {
      boost::serialization::item_version_type item_version(0);
      ar >> BOOST_SERIALIZATION_NVP(item_version);
    }
    for (std::size_t i = 0; i < count; ++i) {
      T item{};
      ar >> BOOST_SERIALIZATION_NVP(item);
      items->push_back(item);
    }
  }

  BOOST_SERIALIZATION_SPLIT_MEMBER()
};

}  // namespace

namespace boost::serialization {

template <class Archive>
void save(Archive& ar, const CCommand::commandPreset& p, const unsigned int) {
  const sequence<CCommand::commandType> command{const_cast<std::vector<CCommand::commandType>*>(&p.command)};
  const sequence<CInput::buttonType> button{const_cast<std::vector<CInput::buttonType>*>(&p.button)};
  ar << make_nvp("command", command);
  ar << make_nvp("button", button);
  ar << make_nvp("command_frame", p.command_frame);
  ar << make_nvp("button_frame", p.button_frame);
  ar << make_nvp("trigger", p.trigger);
}

template <class Archive>
void load(Archive& ar, CCommand::commandPreset& p, const unsigned int version) {
  sequence<CCommand::commandType> command{&p.command};
  sequence<CInput::buttonType> button{&p.button};
  ar >> make_nvp("command", command);
  ar >> make_nvp("button", button);
  ar >> make_nvp("command_frame", p.command_frame);
  ar >> make_nvp("button_frame", p.button_frame);
  if (version >= 2) {
    ar >> make_nvp("trigger", p.trigger);
  } else {
    p.trigger = true;
  }
}

template <class Archive>
void serialize(Archive& ar, CCommand::commandPreset& p, const unsigned int version) {
  split_free(ar, p, version);
}

// The map in the library's standard collection form: "count", "item_version"
// (only above library version 3), then "count" items of "first"/"second".
template <class Archive>
void save(Archive& ar, const CCommand::commandMap& map, const unsigned int) {
  const collection_size_type count(map.size());
  ar << BOOST_SERIALIZATION_NVP(count);
  const item_version_type item_version(version<std::pair<std::string, CCommand::commandPreset>>::value);
  ar << BOOST_SERIALIZATION_NVP(item_version);
  for (const auto& [name, preset] : map) {
    const std::pair<std::string, CCommand::commandPreset> item(name, preset);
    ar << BOOST_SERIALIZATION_NVP(item);
  }
}

template <class Archive>
void load(Archive& ar, CCommand::commandMap& map, const unsigned int) {
  map.clear();
  collection_size_type count;
  ar >> BOOST_SERIALIZATION_NVP(count);
  if (ar.get_library_version() > boost::archive::library_version_type(3)) {
    item_version_type item_version(0);
    ar >> BOOST_SERIALIZATION_NVP(item_version);
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::pair<std::string, CCommand::commandPreset> item;
    ar >> BOOST_SERIALIZATION_NVP(item);
    map.emplace(std::move(item.first), std::move(item.second));  // the first of a name stays
  }
}

template <class Archive>
void serialize(Archive& ar, CCommand::commandMap& map, const unsigned int version) {
  split_free(ar, map, version);
}

template <class Archive>
void serialize(Archive& ar, CCommand& table, const unsigned int) {
  ar & make_nvp("command_map", table.command_map);
}

}  // namespace boost::serialization

// The map is a collection: no class information of its own in the file.
BOOST_CLASS_IMPLEMENTATION(CCommand::commandMap, boost::serialization::object_serializable)

bool readCommandArchive(std::istream& in, CCommand& table, std::string* error) {
  CCommand fresh;
  try {
    boost::archive::xml_iarchive ar(in);
    ar >> boost::serialization::make_nvp("Command", fresh);
  } catch (const std::exception& e) {
    if (error) *error = std::string("malformed command table: ") + e.what();
    return false;
  }
  table.command_map.swap(fresh.command_map);
  return true;
}

bool readCommandArchive(const std::string& bytes, CCommand& table, std::string* error) {
  std::istringstream in(bytes);
  return readCommandArchive(in, table, error);
}

void writeCommandArchive(std::ostream& out, const CCommand& table) {
  boost::archive::xml_oarchive ar(out);
  ar << boost::serialization::make_nvp("Command", table);
}
