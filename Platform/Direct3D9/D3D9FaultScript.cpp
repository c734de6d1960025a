// The process-wide fault script, the log sink and the text of recorded calls.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include "Platform/Direct3D9/D3D9ReferenceInternal.h"

namespace d3d9ref
{
namespace
{
struct Rule
{
  std::string method;
  // Counted from 1, as ParseCount refuses 0 for rules.
  uint32_t from;
  HRESULT answer;
  bool losesDevice;  // only at exactly the n-th call
};

struct Script
{
  std::vector<Rule> rules;
  // Calls seen per method name. Only methods named by a rule are counted, and installing a new
  // script starts them again from nothing.
  std::map<std::string, uint32_t> counts;
  uint32_t lostPolls = 0;
  uint32_t queryPolls = 1;
};

// Guards the script, the sink and the writing of the call log. It is not recursive, and LogLine
// calls the sink while holding it, so a sink must not log or replace itself through these
// functions.
std::mutex gLock;
Script gScript;
D3D9LogSink gSink = nullptr;
void* gSinkUser = nullptr;

bool ParseAnswer(const std::string& word, HRESULT& answer)
{
  static const std::map<std::string, HRESULT> answers = {
    {"lost", D3DERR_DEVICELOST},           {"notreset", D3DERR_DEVICENOTRESET},
    {"outofvideomemory", D3DERR_OUTOFVIDEOMEMORY}, {"outofmemory", E_OUTOFMEMORY},
    {"notavailable", D3DERR_NOTAVAILABLE}, {"invalidcall", D3DERR_INVALIDCALL}};
  auto found = answers.find(word);
  if (found == answers.end())
    return false;
  answer = found->second;
  return true;
}

// A count from the script: a positive decimal below a million.
bool ParseCount(const std::string& word, uint32_t& value, bool allowZero)
{
  // The six-digit limit also keeps std::stoul from throwing, as the text is known to be a small
  // number.
  if (word.empty() || word.size() > 6 || word.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = static_cast<uint32_t>(std::stoul(word));
  return allowZero || value > 0;
}
}

void LogLine(const std::string& line)
{
  std::lock_guard<std::mutex> lock(gLock);
  if (gSink != nullptr)
    gSink(line.c_str(), gSinkUser);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Counts the call once, however many rules name the method, and the first rule that fits decides.
// "lose Present 3" answers only the third Present, while "fail CreateTexture 3" answers the third
// and all later ones.
std::optional<FaultAnswer> CheckFault(const char* method)
{
  std::lock_guard<std::mutex> lock(gLock);
  if (gScript.rules.empty())
    return std::nullopt;
  uint32_t count = 0;
  bool counted = false;
  for (const Rule& rule : gScript.rules)
  {
    if (rule.method != method)
      continue;
    if (!counted)
    {
      count = ++gScript.counts[rule.method];
      counted = true;
    }
    if (rule.losesDevice ? count == rule.from : count >= rule.from)
      return FaultAnswer{rule.answer, rule.losesDevice};
  }
  return std::nullopt;
}

uint32_t LostPolls()
{
  std::lock_guard<std::mutex> lock(gLock);
  return gScript.lostPolls;
}

uint32_t QueryPolls()
{
  std::lock_guard<std::mutex> lock(gLock);
  return gScript.queryPolls;
}
}

// Parses into a local script and installs it only after the last line, so a bad line leaves the
// script in force untouched. Empty text installs a script without rules.
bool SetD3D9FaultScript(const std::string& text, std::string* error)
{
  d3d9ref::Script script;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number)
  {
    // Without a '#', find returns npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    if (w.empty())
      continue;
    bool ok = false;
    if (w[0] == "lose" && w.size() == 3)
    {
      d3d9ref::Rule rule{w[1], 0, D3DERR_DEVICELOST, true};
      ok = d3d9ref::ParseCount(w[2], rule.from, false);
      script.rules.push_back(rule);
    }
    else if (w[0] == "fail" && (w.size() == 3 || w.size() == 4))
    {
      // This answer stands when the optional fourth word is absent.
      d3d9ref::Rule rule{w[1], 0, D3DERR_OUTOFVIDEOMEMORY, false};
      ok = d3d9ref::ParseCount(w[2], rule.from, false) && (w.size() == 3 || d3d9ref::ParseAnswer(w[3], rule.answer));
      script.rules.push_back(rule);
    }
    else if (w[0] == "lost-polls" && w.size() == 2)
      ok = d3d9ref::ParseCount(w[1], script.lostPolls, true);
    else if (w[0] == "query-polls" && w.size() == 2)
      ok = d3d9ref::ParseCount(w[1], script.queryPolls, true);
    // Also catches unknown keywords and wrong word counts, since ok starts out false.
    if (!ok)
    {
      if (error != nullptr)
        *error = "line " + std::to_string(number) + ": cannot read '" + line + "'";
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(d3d9ref::gLock);
  d3d9ref::gScript = std::move(script);
  return true;
}

// Both values change under one lock, so a line cannot reach the new sink with the old user
// pointer. A null sink sends lines to stderr.
void SetD3D9LogSink(D3D9LogSink sink, void* user)
{
  std::lock_guard<std::mutex> lock(d3d9ref::gLock);
  d3d9ref::gSink = sink;
  d3d9ref::gSinkUser = user;
}

namespace d3d9ref
{
namespace
{
FILE* gCallLog = nullptr;
std::once_flag gEnvironmentOnce;
}

// Results other than D3D_OK are marked with " !".
void WriteCallLogLine(const std::string& text, HRESULT result)
{
  std::lock_guard<std::mutex> lock(gLock);
  if (gCallLog == nullptr)
    return;
  std::fprintf(gCallLog, "%s%s\n", text.c_str(), result == D3D_OK ? "" : " !");
  // A watcher in another process sees each frame once it is presented.
  if (text.rfind("Present(", 0) == 0)
    std::fflush(gCallLog);
}

void ApplyEnvironmentControls()
{
  std::call_once(gEnvironmentOnce, [] {
    if (const char* path = std::getenv("BRIMO_D3D9_FAULT_SCRIPT"))
    {
      std::ifstream file(path);
      std::stringstream text;
      text << file.rdbuf();
      std::string error;
      // Called without holding gLock, because both SetD3D9FaultScript and LogLine take it
      // themselves.
      if (!file || !SetD3D9FaultScript(text.str(), &error))
        LogLine(std::string("d3d9: fault script ") + path + " not used: " + (file ? error : "cannot be read"));
    }
    if (const char* path = std::getenv("BRIMO_D3D9_CALL_LOG"))
    {
      std::lock_guard<std::mutex> lock(gLock);
      gCallLog = std::fopen(path, "w");
    }
  });
  // Outside the call_once block, so the message is repeated at each call while the log could not
  // be opened.
  if (gCallLog == nullptr && std::getenv("BRIMO_D3D9_CALL_LOG") != nullptr)
    LogLine("d3d9: the call log cannot be written");
}
}
