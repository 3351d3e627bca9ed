#include "zeltagreadahead.h"

#include "zelfiletree.h"
#include "zeltag.h"
#include "zelthreadbody.h"

#include <QFile>
#include <QRunnable>

#include <atomic>

#include <sys/stat.h>

struct ZelTagReadAhead::Job
{
    enum State { Waiting, Reading, Done, Dropped };

    QString path;
    std::shared_ptr<Shared> shared;
    std::atomic<int> state { Waiting };
    // Set by the reading thread before the job is done.
    std::shared_ptr<ZelTag> tag;
    Stamp stamp;
    qint64 pictureBytes = 0; // counted in shared->pictureBytes

    ~Job()
    {
        if (pictureBytes > 0)
            shared->pictureBytes -= pictureBytes;
    }

    // A job that has not begun is never begun; true when it had not.
    bool drop()
    {
        int expected = Waiting;
        return state.compare_exchange_strong(expected, Dropped);
    }

    void read()
    {
        int expected = Waiting;
        if (!state.compare_exchange_strong(expected, Reading))
            return;
        const Stamp before = Stamp::of(path);
        if (before.valid) {
            auto read = std::make_shared<ZelTag>();
            // Only a file that stayed the same while it was read is kept.
            if (read->open(path, ZelTag::WavInfo::Read)) {
                read->detach();
                // Embedded pictures can be large: past the budget the scan
                // reads such a file itself.
                const qint64 bytes = read->embeddedPicture().size();
                if (Stamp::of(path) == before
                    && shared->pictureBytes.fetch_add(bytes) + bytes <= maxPictureBytes) {
                    tag = std::move(read);
                    stamp = before;
                    pictureBytes = bytes;
                } else {
                    shared->pictureBytes -= bytes;
                }
            }
        }
        QMutexLocker locker(&shared->mutex);
        state.store(Done);
        shared->read.wakeAll();
    }
};

ZelTagReadAhead::Stamp ZelTagReadAhead::Stamp::of(const QString &path)
{
    Stamp stamp;
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.valid = true;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.changedNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return stamp;
}

bool ZelTagReadAhead::Stamp::operator==(const Stamp &other) const
{
    return valid == other.valid && device == other.device && inode == other.inode && size == other.size
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

ZelTagReadAhead::ZelTagReadAhead(int threads, int filesAhead)
    : m_filesAhead(threads > 0 ? filesAhead : 0)
    , m_shared(std::make_shared<Shared>())
{
    m_pool.setMaxThreadCount(qMax(1, threads));
}

ZelTagReadAhead::~ZelTagReadAhead()
{
    for (const std::shared_ptr<Job> &job : m_jobs)
        job->drop();
    m_pool.waitForDone();
}

void ZelTagReadAhead::start(
    const QSharedPointer<ZelFileTree> &root, bool recursive, std::function<bool(const fileStatus &)> wanted)
{
    m_wanted = std::move(wanted);
    m_folders.clear();
    m_folder = 0;
    m_files.clear();
    m_file = 0;
    if (m_filesAhead > 0 && !root.isNull()) {
        // The scan's order: a folder is left after its sub-folders.
        const std::function<void(const QSharedPointer<ZelFileTree> &)> add
            = [&](const QSharedPointer<ZelFileTree> &tree) {
                  if (recursive) {
                      for (const QSharedPointer<ZelFileTree> &child : tree->children())
                          add(child);
                  }
                  m_folders.append(tree);
              };
        add(root);
    }
    topUp();
}

bool ZelTagReadAhead::nextFile(fileStatus &file)
{
    while (m_file >= m_files.size()) {
        if (m_folder >= m_folders.size())
            return false;
        m_files = m_folders.at(m_folder++)->files();
        m_file = 0;
    }
    file = m_files.at(m_file++);
    return true;
}

void ZelTagReadAhead::topUp()
{
    fileStatus file;
    while (int(m_jobs.size()) < m_filesAhead && nextFile(file)) {
        // Reading a WAV file's INFO list logs its fields: those lines belong
        // among the scan thread's, so the scan reads such a file itself.
        if (file.path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive))
            continue;
        if (m_wanted && !m_wanted(file))
            continue;
        auto job = std::make_shared<Job>();
        job->path = file.path;
        job->shared = m_shared;
        m_jobs.push_back(job);
        m_unsent.append(std::move(job));
    }
    // A thread gets a batch once a quarter of the files ahead can go
    // together, or when the plan ended. Waking a thread cost up to 0.3 ms of
    // the scan thread's time on a virtual machine.
    if (m_unsent.size() >= qMax(1, m_filesAhead / 4) || int(m_jobs.size()) < m_filesAhead)
        send();
}

void ZelTagReadAhead::send()
{
    if (m_unsent.isEmpty())
        return;
    // At the start every thread gets its share.
    const int threads = m_pool.maxThreadCount();
    const int share = m_jobs.size() == size_t(m_unsent.size()) ? (m_unsent.size() + threads - 1) / threads
                                                               : int(m_unsent.size());
    for (int from = 0; from < m_unsent.size(); from += share) {
        m_pool.start([jobs = m_unsent.mid(from, share)] {
            zelEnsureAlternateStack();
            for (const std::shared_ptr<Job> &job : jobs)
                job->read();
        });
    }
    m_unsent.clear();
}

void ZelTagReadAhead::waitUntilRead(Job &job)
{
    QMutexLocker locker(&m_shared->mutex);
    while (job.state.load() == Job::Reading || job.state.load() == Job::Waiting)
        m_shared->read.wait(&m_shared->mutex);
}

int ZelTagReadAhead::dropBefore(const QString &path)
{
    int index = 0;
    while (index < int(m_jobs.size()) && m_jobs.at(size_t(index))->path != path)
        ++index;
    if (index == int(m_jobs.size()))
        return -1;
    for (; index > 0; --index) {
        m_jobs.front()->drop();
        m_jobs.pop_front();
    }
    return 0;
}

std::shared_ptr<ZelTag> ZelTagReadAhead::take(const QString &path)
{
    if (dropBefore(path) < 0)
        return nullptr;
    const std::shared_ptr<Job> job = m_jobs.front();
    m_jobs.pop_front();
    // Not begun yet: the scan reads the file sooner itself than it waits
    // for the readings queued before it.
    const bool waiting = job->drop();
    topUp();
    if (waiting)
        return nullptr;
    waitUntilRead(*job);
    if (!job->tag || Stamp::of(path) != job->stamp)
        return nullptr;
    return job->tag;
}

void ZelTagReadAhead::pass(const QString &path)
{
    if (dropBefore(path) >= 0) {
        m_jobs.front()->drop();
        m_jobs.pop_front();
    }
    topUp();
}

void ZelTagReadAhead::waitForReadings()
{
    send();
    for (const std::shared_ptr<Job> &job : m_jobs)
        waitUntilRead(*job);
}
