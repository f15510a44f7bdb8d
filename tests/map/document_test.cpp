// The map document: property_tree's JSON parser with "data" arrays kept as
// integers. The integer conversion must agree with the tree's own for every
// text, the tree outside "data" arrays must be the one read_json builds, and
// elements that are no integers must be found where the tree would have them.
#include "map/map_document.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <sstream>

#include "map/map.h"

namespace pt = boost::property_tree;

namespace {

// The tree's own conversion serves as the oracle, so no expected values are listed here and a
// change in what the tree accepts shows up as a disagreement.
TEST(MapDocument, IntegerConversionAgreesWithTheTrees) {
  for (const char* text : {"0",
                           "17",
                           "-5",
                           "+5",
                           " 12",
                           "12 ",
                           "\t-3\n",
                           "007",
                           "-0",
                           "",
                           " ",
                           "+",
                           "-",
                           "+-5",
                           "2.5",
                           "1e3",
                           "0x10",
                           "12a",
                           "a12",
                           "true",
                           "null",
                           "9223372036854775807",
                           "9223372036854775808",
                           "-9223372036854775808",
                           "-9223372036854775809",
                           "4294967295",
                           "1 2"}) {
    pt::ptree node(text);
    // Stream extraction skips leading whitespace, and trailing whitespace is allowed, but anything
    // else left over gives none: " 12" and "12 " convert, while "1 2", "12a" and "2.5" do not.
    const boost::optional<int64_t> expected = node.get_value_optional<int64_t>();
    int64_t value = 0;
    const bool converted = toInteger(text, value);
    EXPECT_EQ(converted, bool(expected)) << '"' << text << '"';
    // Values are compared only when both sides converted; a disagreement about convertibility has
    // already been reported above.
    if (converted && expected) {
      EXPECT_EQ(value, *expected) << '"' << text << '"';
    }
  }
}

TEST(MapDocument, TheTreeOutsideDataArraysIsTheReadersAndDataElementsAreFound) {
  const std::string json = R"({"a": {"b": [1, "x", true, null, {"c": 2.5}], "data": {"k": "3"}},
      "layers": [{"data": [1, " 2", "-3", 4294967295, 2.5, [7], {"data": [9]}, "z"], "name": "n"},
                 {"data": []}, {"data": "text"}], "e": "\u00e9"})";
  mapDocument document;
  parseMapDocument(json, document);
  pt::ptree expected;
  std::istringstream stream(json);
  pt::read_json(stream, expected);

  // The "data" arrays' nodes have no children; everything else is identical.
  pt::ptree stripped = expected;
  // Only the first layer's array needs emptying: the second is empty in both trees, and the object
  // and the string named "data" must match unchanged.
  stripped.get_child("layers").front().second.get_child("data").clear();
  EXPECT_TRUE(document.tree == stripped);
  auto* first = &document.tree.get_child("layers").front().second.get_child("data");

  const dataArray* elements = document.data(*first);
  ASSERT_NE(elements, nullptr);
  // Each element keeps its position, with 0 standing in for a non-integer. Quoted " 2" and "-3"
  // convert like bare numbers, 4294967295 is kept because values are 64-bit, and the nested 7 and
  // 9 add no entries of their own.
  EXPECT_EQ(elements->values, (std::vector<int64_t>{1, 2, -3, 4294967295, 0, 0, 0, 0}));
  // Elements 4 to 7 all fail to convert, but only the first is recorded, with its text.
  EXPECT_EQ(elements->firstNonInteger, 4);
  EXPECT_EQ(elements->nonIntegerText, "2.5");
  // An empty array still has an entry, which tells it apart from "data" that is no array.
  ASSERT_NE(document.data(std::next(document.tree.get_child("layers").begin())->second.get_child("data")), nullptr);
  // "data" that is no array stays a plain node.
  EXPECT_EQ(document.data(document.tree.get_child("a.data")), nullptr);
  EXPECT_EQ(document.data(document.tree.get_child("layers").back().second.get_child("data")), nullptr);
}

TEST(MapDocument, ContainersInDataArraysAreNoIntegers) {
  mapDocument document;
  parseMapDocument(R"({"data": [[1, 2], 3]})", document);
  const dataArray* elements = document.data(document.tree.get_child("data"));
  ASSERT_NE(elements, nullptr);
  // The inner array takes one slot, so 3 stays at index 1.
  EXPECT_EQ(elements->values, (std::vector<int64_t>{0, 3}));
  EXPECT_EQ(elements->firstNonInteger, 0);
  // A container has no text of its own to report.
  EXPECT_EQ(elements->nonIntegerText, "");
}

TEST(MapDocument, MalformedAndHostileTextsAreErrors) {
  // In order: empty text, an unclosed object, a trailing comma, text after the value, invalid
  // UTF-8, and 65 nested levels.
  for (const std::string& text : {std::string(""), std::string("{"), std::string("[1,]"), std::string("{\"a\": 1} x"),
                                  std::string("\"\xff\""), std::string(65, '[') + std::string(65, ']')}) {
    mapDocument document;
    EXPECT_THROW(parseMapDocument(text, document), mapLoadError) << text;
  }
  // 64 levels is the deepest nesting accepted, so this and the 65-level text above pin both sides
  // of the limit.
  mapDocument deepButFine;
  EXPECT_NO_THROW(parseMapDocument(std::string(64, '[') + std::string(64, ']'), deepButFine));
}

}  // namespace
