// docs/api.md against the script registry: the script host is started with
// every subsystem plugged in, everything is registered, and then every class
// and global function that scripts find in lib (each class's methods, each
// method's parameter classes and named parameters with their defaults) must
// be documented exactly once in docs/api.md, and the reference must name
// nothing else. A failure lists every difference, each with the entry as the
// registry has it.
//
// The reference's form (what this test reads): a section "## Global
// functions", and one section "## `ClassName`" per class; in them one heading
// per function or method,
//
//   ### `name(param: Class, ..., named: Class = default)` ...
//
// with anything after the closing backquote (the result, for readers).
// Positional parameters may have any name; a parameter with " = default" is
// a named parameter and must match the registered name and default. Other
// sections ("## ...") and their headings are prose and are not read.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "actor/plug_in.h"
#include "engine/extension.h"
#include "engine/globals.h"
#include "engine/script_api.h"
#include "map/plug_in.h"
#include "net/plug_in.h"
#include "platform/xtal/xtal.h"

namespace {

// One parameter as the reference shows it: its class, and for a named
// parameter its name and default.
struct parameter {
  std::string name;
  std::string cls;
  bool named = false;
  std::string defaultText;
};

using signature = std::vector<parameter>;

// Everything scripts see: global functions and classes with their methods.
struct apiSurface {
  std::map<std::string, signature> functions;
  std::map<std::string, std::map<std::string, signature>> classes;
};

std::string className(const xtal::ParamClass& c) {
  switch (c.kind) {
    case xtal::ParamClass::Any: return "Any";
    case xtal::ParamClass::Int: return "Int";
    case xtal::ParamClass::Float: return "Float";
    case xtal::ParamClass::Bool: return "Bool";
    case xtal::ParamClass::String: return "String";
    case xtal::ParamClass::Array: return "Array";
    case xtal::ParamClass::Map: return "Map";
    case xtal::ParamClass::Fun: return "Fun";
    case xtal::ParamClass::Native: return c.native && c.native->name ? c.native->name : "?";
  }
  return "?";
}

// The registered form of a native function: positional parameters get the
// placeholder names p1, p2, ...; named ones their own.
signature registered(const xtal::NativeSignature& s) {
  signature out;
  const int namedCount = int(s.named.size());
  for (int i = 0; i < s.paramCount; ++i) {
    parameter p;
    // classes[0] is the receiver; missing entries are Any.
    const size_t at = size_t(i) + 1;
    p.cls = at < s.classes.size() ? className(s.classes[at]) : "Any";
    const int namedIndex = i - (s.paramCount - namedCount);
    if (namedIndex >= 0) {
      p.named = true;
      p.name = s.named[size_t(namedIndex)].first;
      p.defaultText = xtal::toText(s.named[size_t(namedIndex)].second);
    } else {
      p.name = "p" + std::to_string(i + 1);
    }
    out.push_back(p);
  }
  return out;
}

std::string render(const std::string& name, const signature& params) {
  std::string text = name + "(";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) text += ", ";
    text += params[i].name + ": " + params[i].cls;
    if (params[i].named) text += " = " + params[i].defaultText;
  }
  return text + ")";
}

// ---- the registry -------------------------------------------------------------

// The public members of a class-like object, name and value, through the
// class library's own listing.
std::vector<std::pair<std::string, xtal::Handle>> members(xtal::Value object) {
  static xtal::Handle* lister = [] {
    xtal::Handle code = xtal::compile(
        "fun list(c) {\n"
        "  r: [];\n"
        "  c.members{ |name, key, value| r.push_back([name, value]); }\n"
        "  return r;\n"
        "}\n",
        "api_reference_test");
    EXPECT_TRUE(xtal::isCode(code)) << xtal::exceptionText(xtal::takePendingException());
    xtal::runTopLevel(code);
    return new xtal::Handle(xtal::member(code, "list"));
  }();
  xtal::Handle list = xtal::call(*lister, {object});
  std::vector<std::pair<std::string, xtal::Handle>> out;
  for (size_t i = 0; i < xtal::arraySize(list); ++i) {
    const xtal::Value entry = xtal::arrayAt(list, i);
    out.emplace_back(std::string(xtal::stringView(xtal::arrayAt(entry, 0))), xtal::Handle(xtal::arrayAt(entry, 1)));
  }
  return out;
}

// What registration added to lib, read back from the runtime.
apiSurface registeredSurface(const std::set<std::string>& before, std::vector<std::string>& problems) {
  apiSurface surface;
  for (const auto& [name, value] : members(xtal::lib())) {
    if (before.count(name)) continue;
    xtal::NativeSignature s;
    if (xtal::nativeSignature(value, s)) {
      surface.functions[name] = registered(s);
      continue;
    }
    auto& methods = surface.classes[name];  // a class: its methods, possibly none
    for (const auto& [method, function] : members(value)) {
      xtal::NativeSignature m;
      if (!xtal::nativeSignature(function, m)) {
        problems.push_back("lib::" + name + "::" + method + " is no native method");
        continue;
      }
      methods[method] = registered(m);
    }
  }
  return surface;
}

// ---- the reference --------------------------------------------------------------

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool parseParameters(const std::string& list, signature& out) {
  static const std::regex form(R"(^([A-Za-z_][A-Za-z0-9_]*): ([A-Za-z_][A-Za-z0-9_]*)(?: = (.+))?$)");
  if (trim(list).empty()) return true;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    std::smatch m;
    const std::string text = trim(item);
    if (!std::regex_match(text, m, form)) return false;
    parameter p{m[1], m[2], m[3].matched, m[3].matched ? trim(m[3]) : ""};
    out.push_back(p);
  }
  return true;
}

apiSurface documentedSurface(const std::string& path, std::vector<std::string>& problems) {
  apiSurface surface;
  std::ifstream in(path);
  if (!in) {
    problems.push_back(path + " cannot be read");
    return surface;
  }
  static const std::regex classSection(R"(^## `([A-Za-z_][A-Za-z0-9_]*)`\s*$)");
  static const std::regex entryHeading(R"(^### `([A-Za-z_][A-Za-z0-9_]*)\((.*)\)`.*$)");
  enum { prose, functions, methods } section = prose;
  std::string currentClass;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    const std::string where = "docs/api.md:" + std::to_string(lineNumber) + ": ";
    std::smatch m;
    if (line.rfind("## ", 0) == 0) {
      if (trim(line) == "## Global functions") {
        section = functions;
      } else if (std::regex_match(line, m, classSection)) {
        section = methods;
        currentClass = m[1];
        if (!surface.classes.emplace(currentClass, std::map<std::string, signature>{}).second)
          problems.push_back(where + "class " + currentClass + " is documented twice");
      } else {
        section = prose;
      }
      continue;
    }
    if (section == prose || line.rfind("### ", 0) != 0) continue;
    if (!std::regex_match(line, m, entryHeading)) {
      problems.push_back(where + "a heading that is no `name(parameters)`: " + line);
      continue;
    }
    signature params;
    if (!parseParameters(m[2], params)) {
      problems.push_back(where +
                         "parameters not in the form `name: Class` or `name: Class = default`: " + std::string(m[2]));
      continue;
    }
    auto& table = section == functions ? surface.functions : surface.classes[currentClass];
    const std::string owner = section == functions ? "" : currentClass + ".";
    if (!table.emplace(m[1], params).second)
      problems.push_back(where + owner + std::string(m[1]) + " is documented twice");
  }
  return surface;
}

// ---- the comparison -------------------------------------------------------------

void compareSignature(const std::string& owner, const std::string& name, const signature& reg, const signature& doc,
                      std::vector<std::string>& problems) {
  const std::string full = owner + name;
  const std::string expected = "registered as " + render(name, reg);
  if (reg.size() != doc.size()) {
    problems.push_back(full + ": " + std::to_string(doc.size()) + " parameters documented, " +
                       std::to_string(reg.size()) + " registered; " + expected);
    return;
  }
  for (size_t i = 0; i < reg.size(); ++i) {
    const parameter &r = reg[i], &d = doc[i];
    const std::string which = full + ": parameter " + std::to_string(i + 1) + " (" + d.name + ") ";
    if (r.cls != d.cls) problems.push_back(which + "is documented as " + d.cls + "; " + expected);
    if (r.named != d.named) {
      problems.push_back(which +
                         (r.named ? "is a named parameter with a default" : "is positional, without a default") + "; " +
                         expected);
    } else if (r.named && (r.name != d.name || r.defaultText != d.defaultText)) {
      problems.push_back(which + "is documented as " + d.name + " = " + d.defaultText + "; " + expected);
    }
  }
}

template <class Table, class Each>
void compareTables(const std::string& what, const Table& reg, const Table& doc, std::vector<std::string>& problems,
                   Each each) {
  for (const auto& [name, value] : reg) {
    auto found = doc.find(name);
    if (found == doc.end())
      problems.push_back("missing from docs/api.md: " + what + name);
    else
      each(name, value, found->second);
  }
  for (const auto& [name, value] : doc)
    if (!reg.count(name)) problems.push_back("documented but not registered: " + what + name);
}

std::vector<std::string> compare(const apiSurface& reg, const apiSurface& doc) {
  std::vector<std::string> problems;
  compareTables("function ", reg.functions, doc.functions, problems,
                [&](const std::string& name, const signature& r, const signature& d) {
                  compareSignature("", name, r, d, problems);
                });
  compareTables("class ", reg.classes, doc.classes, problems,
                [&](const std::string& cls, const auto& r, const auto& d) {
                  compareTables("method " + cls + ".", r, d, problems,
                                [&](const std::string& name, const signature& rs, const signature& ds) {
                                  compareSignature(cls + ".", name, rs, ds, problems);
                                });
                });
  // Say how each missing entry would read.
  for (const auto& [name, params] : reg.functions)
    if (!doc.functions.count(name)) problems.push_back("  as registered: ### `" + render(name, params) + "`");
  for (const auto& [cls, methods] : reg.classes) {
    auto documented = doc.classes.find(cls);
    for (const auto& [name, params] : methods)
      if (documented == doc.classes.end() || !documented->second.count(name))
        problems.push_back("  as registered: ## `" + cls + "` ### `" + render(name, params) + "`");
  }
  return problems;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(ApiReference, NamesExactlyWhatScriptsFindInLib) {
  getScriptHost();
  std::set<std::string> before;
  for (const auto& [name, value] : members(xtal::lib())) before.insert(name);

  engineExtension& ext = extension();
  plugInActors(ext);
  plugInMaps(ext);
  plugInNetwork(ext);
  registerScriptClasses();
  ASSERT_FALSE(xtal::hasPendingException()) << xtal::exceptionText(xtal::takePendingException());

  std::vector<std::string> problems;
  const apiSurface reg = registeredSurface(before, problems);
  // The registry is not empty: the engine's own rows are always there.
  EXPECT_TRUE(reg.functions.count("getSceneManager"));
  EXPECT_TRUE(reg.classes.count("CSceneManager"));

  const apiSurface doc = documentedSurface(std::string(BRISEN_SOURCE_DIR) + "/docs/api.md", problems);
  for (const std::string& p : compare(reg, doc)) problems.push_back(p);
  EXPECT_TRUE(problems.empty()) << "docs/api.md and the script registry differ:\n" << joined(problems);
}

}  // namespace
