// readSettings (engine/settings.h).
#include "engine/settings.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

engineSettings readSettings(const std::string& path) {
  engineSettings settings;
  // One block: the first failure ends it and keeps what was read before.
  try {
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(path, tree);
    if (auto v = tree.get_optional<bool>("CSettings.fullscreen")) settings.fullscreen = *v;
    if (auto v = tree.get_optional<bool>("CSettings.cinema")) settings.cinema = *v;
  } catch (...) {
  }
  return settings;
}
