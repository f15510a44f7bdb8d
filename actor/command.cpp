// The command-table archive reader and writer (actor/command.h).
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
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "actor/archive_collection.h"

// Stored class versions: 2 added "trigger" to a command; older entries are
// trigger commands. Newer stored versions are read like these.
BOOST_CLASS_VERSION(CCommand, 1)
BOOST_CLASS_VERSION(CCommand::commandPreset, 2)

// Direction and button sequences: the library's vector form, read without
// trusting its count.
using archive_collection::sequence;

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
  for (std::size_t n = archive_collection::loadCount(ar); n > 0; --n) {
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

namespace {

// The library checks an end tag against the element name it expects by
// reading the expected name (a string constant) as far as the tag's length,
// past its end when the tag is longer. No element of a table has a name
// this long, so such a tag is refused before the library sees it; that
// bounds the library's read to a few bytes.
constexpr std::size_t kLongestEndTag = 32;

bool hasOverlongEndTag(std::string_view bytes) {
  for (std::size_t at = bytes.find("</"); at != std::string_view::npos; at = bytes.find("</", at + 2)) {
    const std::size_t close = bytes.find('>', at + 2);
    const std::size_t end = close == std::string_view::npos ? bytes.size() : close;
    if (end - (at + 2) > kLongestEndTag) return true;
  }
  return false;
}

// What follows the table: the archive's closing tag, white space around it.
// The stream is left where it was, for the archive to read the tag itself.
bool endsSoundly(std::istream& in) {
  const std::istream::pos_type at = in.tellg();
  const std::string rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.clear();
  in.seekg(at);
  const std::size_t tag = rest.find_first_not_of(" \t\r\n");
  constexpr std::string_view kClosing = "</boost_serialization>";
  return tag != std::string::npos && std::string_view(rest).substr(tag, kClosing.size()) == kClosing &&
         rest.find_first_not_of(" \t\r\n", tag + kClosing.size()) == std::string::npos;
}

}  // namespace

bool readCommandArchive(std::istream& in, CCommand& table, std::string* error) {
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return readCommandArchive(bytes, table, error);
}

bool readCommandArchive(const std::string& bytes, CCommand& table, std::string* error) {
  if (hasOverlongEndTag(bytes)) {
    if (error) *error = "malformed command table: an end tag names no element of a table";
    return false;
  }
  CCommand fresh;
  try {
    std::istringstream in(bytes);
    boost::archive::xml_iarchive ar(in);
    ar >> boost::serialization::make_nvp("Command", fresh);
    // The archive reads its closing tag in its destructor, where a failure
    // would end the process; so the end is checked here, and when it is
    // damaged the exception unwinds through the destructor, which then
    // leaves the end unread.
    if (!endsSoundly(in)) throw std::runtime_error("the archive does not end with its closing tag");
  } catch (const std::exception& e) {
    if (error) *error = std::string("malformed command table: ") + e.what();
    return false;
  }
  table.command_map.swap(fresh.command_map);
  return true;
}

void writeCommandArchive(std::ostream& out, const CCommand& table) {
  boost::archive::xml_oarchive ar(out);
  ar << boost::serialization::make_nvp("Command", table);
}
