// The function log: one timestamped line per call in one of six files, when "LogEnabled" in
// the installation's setup.ini is 1.
#pragma once

#include <tessel/export.h>

class TESSEL_API CQvFunLog {
public:
  // Every int is a valid log type: values outside 0-5 choose the file of eLogOthers.
  enum ELogType : int {
    eLogFrameWork = 0,  // Log_Frame_Work.txt
    eLogDB = 1,         // Log_DB.txt
    eLogPrint = 2,      // Log_Print.txt
    eLogDraftInfo = 3,  // Log_Draft_Info.txt
    eLogDraftView = 4,  // Log_Draft_View.txt
    eLogOthers = 5,     // Log_Others.txt
  };

  CQvFunLog();
  CQvFunLog(const CQvFunLog& other);
  CQvFunLog& operator=(const CQvFunLog& other);
  virtual ~CQvFunLog();

  // Appends "[YYYY-MM-DD-hh-mm-ss] message" (or the message alone when it is blank) and CR LF,
  // in code page 936, to the file of `type` in the diagnostics folder's "Log" subfolder.
  // Does nothing while logging is off; never reports a failure. Null counts as empty.
  static void WriteLog(ELogType type, const wchar_t* message);

  // The switch has been read from setup.ini (once per process).
  static bool m_bIsInit;
  // Logging is on. The host may set it directly; setup.ini can only turn it on.
  static bool m_bIsEnableLog;

private:
  static void Init();
};
