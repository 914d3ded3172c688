// The process-wide job registry: host jobs derived from ZJob, registered, resumed, flagged to
// stop and retired under one re-entrant lock. The one manager is CQvGlobalData::s_ThreadMgr.
#pragma once

#include <atomic>
#include <vector>

#include <tessel/export.h>
#include <tessel/win32.h>

// A host job. The manager calls the hooks; the host's classes give them bodies.
class TESSEL_API ZJob {
public:
  ZJob();
  ZJob(const ZJob& other);
  ZJob& operator=(const ZJob& other);

  virtual ~ZJob();
  virtual void Init();
  virtual void Active();
  virtual void Resume();  // sets the run flag to 1
  virtual void Stop();
  virtual bool Commit();  // false
  virtual void Release();

  // 1 after Resume, 0 after CThreadMgr::Terminate. Written under the job lock, read by the
  // job's own thread without it, hence atomic (one byte, like the plain flag it stands for).
  std::atomic<unsigned char> m_btRun;
  // Jobs with equal identifiers are one kind for CThreadMgr::Commit; set by the job's owner.
  unsigned char m_btID;
  // Not used by the library.
  unsigned char m_btSpare;

  // For the host's use; the library never reads or writes it.
  static unsigned char m_btJobID;
};

class TESSEL_API CThreadMgr {
public:
  // The job lock and GlobalDraw_section come into being with the first manager and go with the
  // last one; with the single CQvGlobalData::s_ThreadMgr that is library load and unload.
  CThreadMgr();
  CThreadMgr(const CThreadMgr& other);
  CThreadMgr& operator=(const CThreadMgr& other);
  virtual ~CThreadMgr();

  // Appends `job` to the list (a null job is ignored).
  void AddNewJob(ZJob* job);
  // Takes the first entry of `job` off the list, then sets *isLast to whether no job of its
  // kind (job identifier) is left.
  void Commit(ZJob* job, bool* isLast);
  // Calls Resume() on every job, first to last.
  void Start();
  // Clears every job's run flag.
  void Terminate();
  // Calls Stop() and then Release() on the first job until the list is empty. A job normally
  // leaves from inside those calls (through Commit); one that stays is taken off by the manager.
  void RemoveAll();

  // The registered jobs in order of registration; guarded by the job lock. The manager never
  // creates, copies or deletes a job.
  static std::vector<ZJob*> m_vectJob;
  // For the host's use; the library never reads or writes it.
  static bool m_bRun;
};

// The host's lock for its own drawing code; the manager only initialises and deletes it.
TESSEL_API extern CRITICAL_SECTION GlobalDraw_section;
