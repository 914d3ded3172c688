// Where the function log writes: the folders and the file of each log type.
#pragma once

#include <string>

#include <tessel/log.h>

namespace tessel::errors {

// "Log_DB.txt" and the like; "Log_Others.txt" for any value outside the enumeration.
const wchar_t* log_file_name(CQvFunLog::ELogType type);

// The "Log" subfolder of the diagnostics folder, with a trailing separator.
std::wstring log_folder();

// log_folder() + log_file_name(type).
std::wstring log_file_path(CQvFunLog::ELogType type);

// The setup file whose "LogEnabled" switches logging on: setup.ini in the installation root.
// Empty when the root is unknown.
std::wstring setup_file_path();

}  // namespace tessel::errors
