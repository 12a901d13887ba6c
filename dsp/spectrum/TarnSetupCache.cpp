#include "dsp/spectrum/TarnSetupCache.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define TARN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARN_THREAD_SANITIZER 1
#endif
#endif
#ifdef TARN_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace {

constexpr int kLargestCached = 1 << 22;

std::shared_ptr<const double> BuildWindow(const WindowGenerator &generator, int n)
{
    double *values = generator(n);
    if (values == nullptr)
        throw std::invalid_argument("window generator returned no values");
    return std::shared_ptr<const double>(values, std::default_delete<const double[]>());
}

// Holds the planner lock for one call into FFTW's planner. A contended QMutex
// hands over inside Qt, which ThreadSanitizer does not see, so under it the
// hand-over is announced explicitly.
class PlannerLocker
{
public:
    PlannerLocker() : locker(&TarnSetupCache::plannerLock())
    {
#ifdef TARN_THREAD_SANITIZER
        __tsan_acquire(&TarnSetupCache::plannerLock());
#endif
    }

    ~PlannerLocker()
    {
#ifdef TARN_THREAD_SANITIZER
        __tsan_release(&TarnSetupCache::plannerLock());
#endif
    }

    PlannerLocker(const PlannerLocker &) = delete;
    PlannerLocker &operator=(const PlannerLocker &) = delete;

private:
    QMutexLocker locker;
};

// Before the first measured plan: the stored wisdom, if any.
void ImportWisdom(const std::string &file)
{
    static std::atomic<bool> imported{false};
    if (!imported.exchange(true) && !file.empty())
        fftwf_import_wisdom_from_filename(file.c_str());
}

// Writes the planner's wisdom to file through a temporary file and a rename,
// so that a reader never sees half of it. Failing to write only costs the
// next process the measuring.
void ExportWisdom(const std::string &file)
{
    if (file.empty())
        return;
    QDir().mkpath(QFileInfo(QString::fromStdString(file)).absolutePath());
    const std::string temporary = file + ".tmp" + std::to_string(getpid());
    if (fftwf_export_wisdom_to_filename(temporary.c_str()) != 0)
        std::rename(temporary.c_str(), file.c_str());
    else
        std::remove(temporary.c_str());
}

std::shared_ptr<fftwf_plan_s> BuildPlan(int n, bool measured = false)
{
    const std::size_t bytes = sizeof(fftwf_complex) * static_cast<std::size_t>(n);
    // ESTIMATE plans never touch the arrays; they only fix the alignment
    // and placement every later execution keeps.
    std::unique_ptr<void, decltype(&fftwf_free)> in(fftwf_malloc(bytes), fftwf_free);
    std::unique_ptr<void, decltype(&fftwf_free)> out(fftwf_malloc(bytes), fftwf_free);
    if (!in || !out)
        throw std::bad_alloc();
    fftwf_plan plan;
    {
        const PlannerLocker locked;
        auto *const i = static_cast<fftwf_complex *>(in.get());
        auto *const o = static_cast<fftwf_complex *>(out.get());
        if (measured) {
            const std::string file = TarnSetupCache::WisdomFile();
            ImportWisdom(file);
            plan = fftwf_plan_dft_1d(n, i, o, FFTW_FORWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY);
            if (plan == nullptr) {
                plan = fftwf_plan_dft_1d(n, i, o, FFTW_FORWARD, FFTW_MEASURE);
                if (plan != nullptr)
                    ExportWisdom(file);
            }
        } else {
            plan = fftwf_plan_dft_1d(n, i, o, FFTW_FORWARD, FFTW_ESTIMATE);
        }
    }
    if (plan == nullptr)
        throw std::runtime_error("FFTW could not plan the transform");
    return std::shared_ptr<fftwf_plan_s>(plan, [](fftwf_plan p) {
        const PlannerLocker locked;
        fftwf_destroy_plan(p);
    });
}

// Both maps only grow; never destroyed, as computations may run during
// static destruction.
std::mutex &CacheLock()
{
    static std::mutex *const lock = new std::mutex;
    return *lock;
}

} // namespace

std::shared_ptr<const double> TarnSetupCache::Window(int type, int n)
{
    if (BuiltInWindow(type) == nullptr)
        type = TarnWindowType::BlackmanHarris;
    if (n > kLargestCached)
        return BuildWindow(BuiltInWindow(type), n);
    // Each thread remembers the entry it used last: repeated calls of one
    // size take no lock.
    thread_local std::pair<int, int> lastKey{0, 0};
    thread_local std::shared_ptr<const double> last;
    if (last && lastKey == std::make_pair(type, n))
        return last;
    static auto *const windows = new std::map<std::pair<int, int>, std::shared_ptr<const double>>;
    const std::lock_guard<std::mutex> lock(CacheLock());
    std::shared_ptr<const double> &entry = (*windows)[{type, n}];
    if (!entry)
        entry = BuildWindow(BuiltInWindow(type), n);
    lastKey = {type, n};
    last = entry;
    return entry;
}

std::shared_ptr<const double> TarnSetupCache::Window(const WindowGenerator &generator, int n)
{
    const int type = BuiltInWindowType(generator);
    if (type == TarnWindowType::Custom)
        return BuildWindow(generator, n);
    return Window(type, n);
}

std::shared_ptr<fftwf_plan_s> TarnSetupCache::Plan(int n)
{
    if (n > kLargestCached)
        return BuildPlan(n);
    thread_local int lastSize = 0;
    thread_local std::shared_ptr<fftwf_plan_s> last;
    if (last && lastSize == n)
        return last;
    static auto *const plans = new std::map<int, std::shared_ptr<fftwf_plan_s>>;
    const std::lock_guard<std::mutex> lock(CacheLock());
    std::shared_ptr<fftwf_plan_s> &entry = (*plans)[n];
    if (!entry)
        entry = BuildPlan(n);
    lastSize = n;
    last = entry;
    return entry;
}

std::shared_ptr<fftwf_plan_s> TarnSetupCache::MeasuredPlan(int n)
{
    if (n > kLargestCached)
        return BuildPlan(n, true);
    static auto *const plans = new std::map<int, std::shared_ptr<fftwf_plan_s>>;
    const std::lock_guard<std::mutex> lock(CacheLock());
    std::shared_ptr<fftwf_plan_s> &entry = (*plans)[n];
    if (!entry)
        entry = BuildPlan(n, true);
    return entry;
}

QMutex &TarnSetupCache::plannerLock()
{
    // Never destroyed: plans may still be released during static destruction.
    static QMutex *const lock = new QMutex;
    return *lock;
}

std::string TarnSetupCache::WisdomFile()
{
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value != nullptr && *value != '\0' ? std::string(value) : std::string();
    };
    if (!set("TARNSCOPE_WISDOM").empty())
        return set("TARNSCOPE_WISDOM");
    if (!set("XDG_CACHE_HOME").empty())
        return set("XDG_CACHE_HOME") + "/tarnscope/fftwf-wisdom";
    if (!set("HOME").empty())
        return set("HOME") + "/.cache/tarnscope/fftwf-wisdom";
    return std::string();
}
