// The job registry: one list of host jobs behind one re-entrant lock, and the lifetime of the
// host's drawing lock.
#include <tessel/thread_mgr.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>

#include "platform/critical_section.h"
#include "platform/lock.h"

unsigned char ZJob::m_btJobID = 0;
// CThreadMgr::m_vectJob is defined with the process-wide objects (module/process_objects.cpp).
bool CThreadMgr::m_bRun = false;
CRITICAL_SECTION GlobalDraw_section;

namespace {

// The job lock is class-wide but belongs to the managers' lifetime: the first manager makes it
// and GlobalDraw_section, the last one deletes both. Counting keeps a second manager (or a
// copy) from re-initialising or deleting locks that the first one still uses. The lock lives
// in raw storage that has no destructor of its own, so that it does not depend on the order in
// which the statics of different files are destroyed at unload.
std::mutex g_lifetime_guard;
int g_managers = 0;
alignas(tessel::platform::RecursiveLock) unsigned char
    g_job_lock_storage[sizeof(tessel::platform::RecursiveLock)];
tessel::platform::RecursiveLock* g_job_lock = nullptr;

void attach_manager() {
  std::lock_guard<std::mutex> hold(g_lifetime_guard);
  if (g_managers++ == 0) {
    g_job_lock = ::new (static_cast<void*>(g_job_lock_storage)) tessel::platform::RecursiveLock;
    tessel::platform::initialize_critical_section(&GlobalDraw_section);
  }
}

void detach_manager() {
  std::lock_guard<std::mutex> hold(g_lifetime_guard);
  if (--g_managers == 0) {
    tessel::platform::delete_critical_section(&GlobalDraw_section);
    g_job_lock->~RecursiveLock();
    g_job_lock = nullptr;
  }
}

std::unique_lock<tessel::platform::RecursiveLock> hold_jobs() {
  return std::unique_lock<tessel::platform::RecursiveLock>(*g_job_lock);
}

std::ptrdiff_t entries_of(const ZJob* job) {
  return std::count(CThreadMgr::m_vectJob.begin(), CThreadMgr::m_vectJob.end(), job);
}

bool erase_first(const ZJob* job) {
  auto& jobs = CThreadMgr::m_vectJob;
  auto it = std::find(jobs.begin(), jobs.end(), job);
  if (it == jobs.end()) return false;
  jobs.erase(it);
  return true;
}

}  // namespace

ZJob::ZJob() : m_btRun(0), m_btID(0), m_btSpare(0) {}
ZJob::ZJob(const ZJob& other)
    : m_btRun(other.m_btRun.load()), m_btID(other.m_btID), m_btSpare(other.m_btSpare) {}
ZJob& ZJob::operator=(const ZJob& other) {
  m_btRun.store(other.m_btRun.load());
  m_btID = other.m_btID;
  m_btSpare = other.m_btSpare;
  return *this;
}
ZJob::~ZJob() = default;
void ZJob::Init() {}
void ZJob::Active() {}
void ZJob::Resume() { m_btRun = 1; }
void ZJob::Stop() {}
bool ZJob::Commit() { return false; }
void ZJob::Release() {}

CThreadMgr::CThreadMgr() { attach_manager(); }
CThreadMgr::CThreadMgr(const CThreadMgr&) { attach_manager(); }
CThreadMgr& CThreadMgr::operator=(const CThreadMgr&) { return *this; }
CThreadMgr::~CThreadMgr() { detach_manager(); }

void CThreadMgr::AddNewJob(ZJob* job) {
  if (job == nullptr) return;
  auto hold = hold_jobs();
  m_vectJob.push_back(job);
}

void CThreadMgr::Commit(ZJob* job, bool* isLast) {
  auto hold = hold_jobs();
  if (job == nullptr) {
    // No job, no kind: nothing is removed and nothing of its kind remains.
    if (isLast != nullptr) *isLast = true;
    return;
  }
  erase_first(job);
  const unsigned char kind = job->m_btID;
  bool last = std::none_of(m_vectJob.begin(), m_vectJob.end(),
                           [kind](const ZJob* other) { return other->m_btID == kind; });
  if (isLast != nullptr) *isLast = last;
}

void CThreadMgr::Start() {
  auto hold = hold_jobs();
  // Resume may add or commit jobs, so the list may change under the walk: walk the jobs that
  // were there at the start and skip any that has left the list since.
  const std::vector<ZJob*> jobs = m_vectJob;
  for (ZJob* job : jobs)
    if (std::find(m_vectJob.begin(), m_vectJob.end(), job) != m_vectJob.end()) job->Resume();
}

void CThreadMgr::Terminate() {
  auto hold = hold_jobs();
  for (ZJob* job : m_vectJob) job->m_btRun = 0;
}

void CThreadMgr::RemoveAll() {
  auto hold = hold_jobs();
  while (!m_vectJob.empty()) {
    ZJob* job = m_vectJob.front();
    const std::ptrdiff_t before = entries_of(job);
    job->Stop();
    job->Release();
    // A job that did not take itself off the list (the base hooks do nothing) is taken off
    // here; each round thus removes at least one entry of the job it drove, and the loop ends.
    // The pointer is only compared, never used: Release may have deleted the job.
    while (entries_of(job) >= before && erase_first(job)) {
    }
  }
}
