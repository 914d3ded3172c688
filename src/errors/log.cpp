// The function log: the switch read once from setup.ini, and one append per line.
#include <tessel/cstring.h>
#include <tessel/log.h>

#include <atomic>
#include <mutex>
#include <string>

#include "errors/log_files.h"
#include "errors/module_log.h"
#include "platform/clock.h"
#include "platform/crt.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/text.h"

bool CQvFunLog::m_bIsInit = false;
bool CQvFunLog::m_bIsEnableLog = false;

namespace {

using tessel::errors::g_module_log;

// The two switches are plain exported bools that the host may set; the library's own reads
// and writes are atomic so that the unlocked tests of WriteLog race with nothing.
bool load(bool& flag) { return std::atomic_ref<bool>(flag).load(std::memory_order_acquire); }
void store(bool& flag, bool value) {
  std::atomic_ref<bool>(flag).store(value, std::memory_order_release);
}

// One character at a time, for text that did not convert as a whole: a character that code
// page 936 lacks becomes '?' so that the rest of the line, and its line end, survive.
std::string to_cp936_replacing(std::wstring_view text) {
  std::string out;
  std::string piece;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    // A UTF-16 surrogate pair (Windows wchar_t) is one character.
    if (sizeof(wchar_t) == 2 && i + 1 < text.size() && (text[i] & 0xFC00) == 0xD800 &&
        (text[i + 1] & 0xFC00) == 0xDC00)
      n = 2;
    if (tessel::platform::to_code_page(936, text.substr(i, n), piece))
      out += piece;
    else
      out += '?';
    i += n;
  }
  return out;
}

std::string to_cp936(std::wstring_view text) {
  std::string out;
  if (tessel::platform::to_code_page(936, text, out)) return out;
  return to_cp936_replacing(text);
}

// The line as a text-mode stream stores it: every line feed, the message's own included,
// becomes CR LF.
std::wstring with_crlf(std::wstring_view line) {
  std::wstring out;
  out.reserve(line.size() + 2);
  for (wchar_t c : line) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

std::wstring log_line(const wchar_t* message) {
  CStringW text(message);
  CStringW trimmed(text);
  trimmed.Trim();
  CStringW line;
  if (!trimmed.IsEmpty()) {
    tessel::platform::LocalTime t = tessel::platform::local_time();
    line.Format(L"[%04d-%02d-%02d-%02d-%02d-%02d] ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  }
  line += text;
  line += L'\n';
  return with_crlf(line.str());
}

}  // namespace

namespace tessel::errors {

const wchar_t* log_file_name(CQvFunLog::ELogType type) {
  switch (static_cast<int>(type)) {
    case CQvFunLog::eLogFrameWork: return L"Log_Frame_Work.txt";
    case CQvFunLog::eLogDB: return L"Log_DB.txt";
    case CQvFunLog::eLogPrint: return L"Log_Print.txt";
    case CQvFunLog::eLogDraftInfo: return L"Log_Draft_Info.txt";
    case CQvFunLog::eLogDraftView: return L"Log_Draft_View.txt";
    default: return L"Log_Others.txt";
  }
}

std::wstring log_folder() {
  return platform::path_join(platform::diagnostics_folder(), L"Log") + platform::path_separator();
}

std::wstring log_file_path(CQvFunLog::ELogType type) {
  return platform::path_join(log_folder(), log_file_name(type));
}

std::wstring setup_file_path() {
  std::wstring root = platform::installation_root();
  if (root.empty()) return {};
  return platform::path_join(root, L"setup.ini");
}

}  // namespace tessel::errors

CQvFunLog::CQvFunLog() = default;
CQvFunLog::CQvFunLog(const CQvFunLog&) = default;
CQvFunLog& CQvFunLog::operator=(const CQvFunLog&) = default;
CQvFunLog::~CQvFunLog() = default;

void CQvFunLog::Init() {
  if (load(m_bIsInit)) return;
  std::lock_guard<tessel::platform::RecursiveLock> hold(g_module_log.lock);
  if (load(m_bIsInit)) return;
  // The switch is published before m_bIsInit: a thread that finds m_bIsInit set without taking
  // the lock must also find the switch as the setup file has it, or its line would be lost
  // while another thread is still reading the file.
  std::wstring setup = tessel::errors::setup_file_path();
  // Without a known installation root there is no setup file to read (a bare "setup.ini" would
  // be looked for somewhere else entirely).
  if (!setup.empty()) {
    wchar_t value[20] = {};
    unsigned read = tessel::platform::get_private_profile_string(
        L"Setup Infomation", L"LogEnabled", nullptr, value, 20, setup);
    if (read > 0 && tessel::platform::wtoi(value) == 1) store(m_bIsEnableLog, true);
  }
  store(m_bIsInit, true);
}

void CQvFunLog::WriteLog(ELogType type, const wchar_t* message) {
  if (!load(m_bIsInit)) Init();
  if (!load(m_bIsEnableLog)) return;
  std::lock_guard<tessel::platform::RecursiveLock> hold(g_module_log.lock);
  // Failures below are ignored by design: the line is lost, the caller goes on.
  tessel::platform::create_directory(tessel::platform::diagnostics_folder());
  tessel::platform::create_directory(tessel::errors::log_folder());
  std::string bytes = to_cp936(log_line(message));
  tessel::platform::append_file(tessel::errors::log_file_path(type), bytes);
}
