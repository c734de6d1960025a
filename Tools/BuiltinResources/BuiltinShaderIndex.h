#pragma once
// Reads the built-in shaders the shader tool wrote: index.txt (local id,
// resource name and shader name, tab-separated, one shader a line) and the
// text of each shader from the file the resource name gives. For the
// writer of the built-in resources file and for tests. A line that is
// malformed, a local id that is not a positive number, a resource name that
// leaves the folder and a missing file are refused with the reason.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

struct BuiltinShaderFile
{
  int32_t localId = 0;
  std::string resourceName;
  std::string shaderName;
  std::string text;
};

inline bool ReadBuiltinShaderFolder(const std::string& folder, std::vector<BuiltinShaderFile>& out, std::string& error)
{
  out.clear();
  std::ifstream index(folder + "/index.txt", std::ios::binary);
  if (!index)
  {
    error = "cannot read " + folder + "/index.txt";
    return false;
  }
  std::string line;
  int32_t number = 0;
  while (std::getline(index, line))
  {
    ++number;
    const std::string where = "index.txt line " + std::to_string(number) + ": ";
    const size_t first = line.find('\t');
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos || line.find('\t', second + 1) != std::string::npos)
    {
      error = where + "not three tab-separated fields";
      return false;
    }
    BuiltinShaderFile file;
    const std::string id = line.substr(0, first);
    char* end = nullptr;
    const long value = std::strtol(id.c_str(), &end, 10);
    if (id.empty() || *end != '\0' || value <= 0 || value > INT32_MAX)
    {
      error = where + "bad local id '" + id + "'";
      return false;
    }
    file.localId = int32_t(value);
    file.resourceName = line.substr(first + 1, second - first - 1);
    file.shaderName = line.substr(second + 1);
    const std::string& name = file.resourceName;
    if (name.empty() || name[0] == '/' || name == ".." || name.rfind("../", 0) == 0 ||
        name.find("/../") != std::string::npos || (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0))
    {
      error = where + "resource name '" + name + "' leaves the folder";
      return false;
    }
    std::ifstream text(folder + "/" + name, std::ios::binary);
    if (!text)
    {
      error = where + "cannot read " + name;
      return false;
    }
    file.text.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    out.push_back(std::move(file));
  }
  return true;
}
