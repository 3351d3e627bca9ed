/*
 * Exercises real semaphores and shared memory blocks under /dev/shm, and the message layout on
 * plain byte arrays. Keys pass through zelIpcName, which turns them into system names carrying the
 * user id and a suffix from the environment. initTestCase sets that suffix from the process id
 * before the other tests, so two runs at once do not meet on the same objects. The suffix and the
 * store folder are process-wide, so a test that changes one puts it back for those after it.
 * Semaphore and block tests use a key of their own and clean up under it.
 */
#include "appstoredir.h"
#include "zelipcname.h"
#include "zelsharedmemory.h"
#include "zelsystemsemaphore.h"
#include "zeltranscodechannel.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The POSIX layer under the transcoder's channel: names, semaphores, blocks
// and the message layout in a block.
class TestTranscodeChannel : public QObject
{
    Q_OBJECT

private:
    // Set in initTestCase; key() puts it before each name, which keeps these keys apart from the
    // fixed ones the program uses.
    QString m_prefix;

    QString key(const QString &name) const { return m_prefix + name; }

    // Gives the permission bits alone, without the file type. A failed stat gives 0, so a missing
    // object cannot pass for one with mode 0600.
    static mode_t modeOf(const QByteArray &path)
    {
        struct stat status
        {
        };
        return ::stat(path.constData(), &status) == 0 ? status.st_mode & 0777 : 0;
    }

private slots:
    void initTestCase()
    {
        // The letter c and the process id, such as c4321 for process 4321; namesStayUnderThePrefix
        // and suffixSeparatesChannels build the same text again and must be changed along with
        // this.
        qputenv(ZEL_IPC_SUFFIX_VARIABLE, "c" + QByteArray::number(QCoreApplication::applicationPid()));
        m_prefix = QStringLiteral("channel test ");
    }

    // Whatever the key, the name is one plain element under the user's prefix.
    void namesStayUnderThePrefix_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("fixed key") << ZelTranscodeChannel::inShmKey();
        QTest::newRow("data block") << QStringLiteral("SharedMemory3");
        QTest::newRow("climbing") << QStringLiteral("../../etc/passwd");
        QTest::newRow("slashes") << QStringLiteral("/dev/shm/other");
        QTest::newRow("empty") << QString();
        QTest::newRow("long") << QString(5000, QLatin1Char('x'));
        // Letters outside ASCII, an embedded null character and path characters at once;
        // QStringLiteral keeps the text after the null.
        QTest::newRow("not latin") << QStringLiteral("Ключ\u0000/..");
    }

    void namesStayUnderThePrefix()
    {
        QFETCH(QString, key);
        const QByteArray name = zelIpcName(key);
        // For user 1000 and process 4321 the prefix ends in -1000-c4321-, with whatever is derived
        // from the key after it.
        const QByteArray prefix = "/corvane-" + QByteArray::number(uint(geteuid())) + "-c"
            + QByteArray::number(QCoreApplication::applicationPid()) + "-";
        QVERIFY2(name.startsWith(prefix), name.constData());
        // Linux allows 255 bytes for a file name, and a semaphore's file gets "sem." in front as
        // well, so the key of 5000 letters has to be shortened.
        QVERIFY(name.size() < 200);
        // Matched without the leading slash that POSIX names start with. Dots and further slashes
        // are excluded, so no key can climb out of its directory.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9-]+$"));
        QVERIFY2(plain.match(QString::fromLatin1(name.mid(1))).hasMatch(), name.constData());
    }

    void namesTellKeysApart()
    {
        // The same key has to give the same name each time, as two processes find each other by
        // deriving it separately.
        QCOMPARE(zelIpcName("SharedMemory1"), zelIpcName("SharedMemory1"));
        QVERIFY(zelIpcName("SharedMemory1") != zelIpcName("SharedMemory10"));
        // Keys that differ only in what the name leaves out.
        QVERIFY(zelIpcName("a b") != zelIpcName("ab"));
        QVERIFY(zelIpcName("a/b") != zelIpcName("ab"));
    }

    // A server and the transcoder it starts see one store folder, maybe by
    // another path; two servers of one user with two store folders must not
    // meet on one channel.
    void namesFollowTheStoreFolder()
    {
        QTemporaryDir one;
        QTemporaryDir two;
        // The link lies beside the temporary folder, not inside it, so the folder's automatic
        // removal does not cover it and the test removes it at the end.
        const QString link = one.path() + "-link";
        QVERIFY(QFile::link(one.path(), link));
        // Takes the name while the given folder is set, then clears the global setting, so that
        // each call, and the last comparison below, starts from no folder.
        const auto nameIn = [](const QString &store) {
            setAppStoreDir(store);
            const QByteArray name = zelIpcName("Corvane Transcode Application read semaphore");
            setAppStoreDir(QString());
            return name;
        };
        QVERIFY(nameIn(one.path() + "/") != nameIn(two.path() + "/"));
        QCOMPARE(nameIn(link + "/"), nameIn(one.path() + "/"));
        QVERIFY(nameIn(one.path() + "/") != zelIpcName("Corvane Transcode Application read semaphore"));
        QFile::remove(link);
    }

    void suffixSeparatesChannels()
    {
        const QByteArray before = zelIpcName("k");
        qputenv(ZEL_IPC_SUFFIX_VARIABLE, "other/../x");
        const QByteArray other = zelIpcName("k");
        // Put back before the checks, because a failing QVERIFY returns at once and would leave
        // the later tests with the wrong suffix.
        qputenv(ZEL_IPC_SUFFIX_VARIABLE, "c" + QByteArray::number(QCoreApplication::applicationPid()));
        QVERIFY(before != other);
        // The slashes and dots of "other/../x" are dropped, which leaves otherx between the
        // dashes.
        QVERIFY2(other.contains("-otherx-"), other.constData());
    }

    void semaphoreModes()
    {
        const QString k = key("modes");
        // Clears what an earlier run with the same process id may have left; the result does not
        // matter here.
        ZelSystemSemaphore::remove(k);
        {
            ZelSystemSemaphore created(k, 2, ZelSystemSemaphore::Create);
            QVERIFY(created.isValid());
            // Linux keeps a named semaphore as a file called "sem." plus the name without its
            // slash. Mode 0600 leaves it to this user alone.
            QCOMPARE(modeOf("/dev/shm/sem." + zelIpcName(k).mid(1)), mode_t(0600));
            // Raises the count from 2 to 3. The handle opened next must see all three, so three
            // tries succeed and the fourth times out.
            QVERIFY(created.release(1));
            // Open keeps the count, whatever initial value it names.
            ZelSystemSemaphore opened(k, 0, ZelSystemSemaphore::Open);
            for (int i = 0; i < 3; ++i)
                QVERIFY(opened.tryAcquire(0));
            QVERIFY(!opened.tryAcquire(0));
            QCOMPARE(opened.error(), ZelSystemSemaphore::Timeout);
            // Leaves a count of 5 behind; if Create below kept it, the second tryAcquire on the
            // new semaphore would succeed.
            QVERIFY(created.release(5));
        }
        // Create replaces the stale object and its count.
        ZelSystemSemaphore fresh(k, 1, ZelSystemSemaphore::Create);
        QVERIFY(fresh.tryAcquire(0));
        QVERIFY(!fresh.tryAcquire(0));
        // Open makes a missing object with its initial value.
        QVERIFY(ZelSystemSemaphore::remove(k));
        ZelSystemSemaphore made(k, 1, ZelSystemSemaphore::Open);
        // This wait has no time limit, so an object made with a count of 0 would hang the test
        // here.
        QVERIFY(made.acquire());
        QVERIFY(ZelSystemSemaphore::remove(k));
    }

    void timedWaitEndsOnTime()
    {
        const QString k = key("timed");
        ZelSystemSemaphore semaphore(k, 0, ZelSystemSemaphore::Create);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!semaphore.tryAcquire(150));
        // Ten milliseconds less than asked for allows for coarse timers; the wide upper bound
        // allows for a busy machine.
        QVERIFY(clock.elapsed() >= 140);
        QVERIFY(clock.elapsed() < 2000);
        // A release from another thread ends the wait.
        QThread *releaser = QThread::create([k] {
            // A second handle, opened by key inside the thread, shows that the release travels
            // through the system object and not through a shared handle. The key is captured by
            // value.
            ZelSystemSemaphore other(k);
            // Gives the main thread time to be waiting already when the release comes.
            QThread::msleep(50);
            other.release(1);
        });
        releaser->start();
        QVERIFY(semaphore.tryAcquire(5000));
        // The thread must have ended before the delete, as Qt aborts when a running QThread is
        // destroyed.
        releaser->wait();
        delete releaser;
        ZelSystemSemaphore::remove(k);
    }

    void semaphoreWithoutKeyFails()
    {
        ZelSystemSemaphore semaphore(QString(), 0, ZelSystemSemaphore::Create);
        QVERIFY(!semaphore.isValid());
        QVERIFY(!semaphore.acquire());
        QVERIFY(!semaphore.release(1));
        QCOMPARE(semaphore.error(), ZelSystemSemaphore::KeyError);
    }

    void blocks()
    {
        const QString k = key("block");
        ZelSharedMemory::remove(k);
        ZelSharedMemory creator(k);
        QVERIFY(creator.create(4096));
        // A block's file bears the plain name, without the "sem." that semaphores get.
        QCOMPARE(modeOf("/dev/shm/" + zelIpcName(k).mid(1)), mode_t(0600));
        std::memcpy(creator.data(), "hello", 5);

        ZelSharedMemory again(k);
        // Creating does not take over an existing block, yet the handle stays usable and can
        // attach after the refusal.
        QVERIFY(!again.create(4096));
        QCOMPARE(again.error(), ZelSharedMemory::AlreadyExists);
        // The size comes from the block itself.
        QVERIFY(again.attach(ZelSharedMemory::ReadOnly));
        QCOMPARE(again.size(), qint64(4096));
        QCOMPARE(QByteArray(static_cast<const char *>(again.constData()), 5), QByteArray("hello"));

        // The creator's detach removes the name; attached handles keep it.
        QVERIFY(creator.detach());
        // The mapping stays readable although the name is gone: POSIX frees the memory only when
        // the last mapping and descriptor are closed.
        QCOMPARE(QByteArray(static_cast<const char *>(again.constData()), 5), QByteArray("hello"));
        ZelSharedMemory late(k);
        QVERIFY(!late.attach());
        QCOMPARE(late.error(), ZelSharedMemory::NotFound);

        // A kept block outlives its creator.
        {
            // The inner scope destroys the creating handle. KeepName leaves the name in place, so
            // the handle that found nothing before can attach now.
            ZelSharedMemory kept(k);
            QVERIFY(kept.create(100, ZelSharedMemory::ReadWrite, ZelSharedMemory::KeepName));
        }
        QVERIFY(late.attach());
        // 100 is the size asked for, not rounded up to a memory page.
        QCOMPARE(late.size(), qint64(100));
        // With KeepName the handles leave the name alone, so it has to be removed by hand before
        // the key is used again.
        QVERIFY(ZelSharedMemory::remove(k));

        // A block made again under the same key is another object.
        {
            ZelSharedMemory first(k);
            QVERIFY(first.create(64));
            ZelSharedMemory reader(k);
            QVERIFY(reader.attach());
            QVERIFY(reader.isAttachedToCurrent());
            QVERIFY(first.detach());
            // The reader still holds its old mapping, but the key no longer leads to it. After the
            // second create the key leads to a block of the same 64 bytes, so size alone could not
            // tell them apart.
            QVERIFY(!reader.isAttachedToCurrent());
            ZelSharedMemory second(k);
            QVERIFY(second.create(64));
            QVERIFY(!reader.isAttachedToCurrent());
        }

        ZelSharedMemory empty(k);
        QVERIFY(!empty.create(0));
        QCOMPARE(empty.error(), ZelSharedMemory::InvalidSize);
    }

    // A block under this user's name that another user made (one who
    // guessed the name before the transcoder started) is never attached:
    // its owner would read every request and write every answer.
    void anotherUsersBlockIsRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("open to everyone") << 0666;
        QTest::newRow("its owner's only") << 0600;
    }

    void anotherUsersBlockIsRefused()
    {
        QFETCH(int, mode);
        // Changing the owner below needs root; other users skip both rows.
        if (::geteuid() != 0)
            QSKIP("only root can hand a block to another user");
        const QString k = key("squatted");
        ZelSharedMemory::remove(k);
        const QByteArray name = zelIpcName(k);
        const int fd = ::shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        QVERIFY(fd >= 0);
        // Removes the name even when a check below fails and returns early.
        const auto removeName = qScopeGuard([&name] { ::shm_unlink(name.constData()); });
        QCOMPARE(::ftruncate(fd, 4096), 0);
        QCOMPARE(::fchown(fd, ::geteuid() + 4242, ::getegid() + 4242), 0);
        // The mode is set again because shm_open applies the umask: 0666 under a umask of 022
        // would have become 0644.
        QCOMPARE(::fchmod(fd, mode_t(mode)), 0);
        ::close(fd);

        ZelSharedMemory block(k);
        // Both rows expect the same refusal, so the owner decides here and not the mode bits.
        QVERIFY(!block.attach(ZelSharedMemory::ReadWrite));
        QCOMPARE(block.error(), ZelSharedMemory::PermissionDenied);
        QVERIFY(!block.isAttached());
    }

    void messages_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("read");
        QTest::newRow("empty") << 0 << true;
        // The header takes 12 bytes, 8 for the sequence and 4 for the length, which leaves 65536 -
        // 12 = 65524 for the payload.
        QTest::newRow("largest") << 65524 << true;
        QTest::newRow("one too many") << 65525 << false;
        QTest::newRow("far beyond") << 70000 << false;
        QTest::newRow("negative") << -1 << false;
        // The smallest int, -2147483648, has no positive counterpart, so a length check that
        // negates it would go wrong.
        QTest::newRow("most negative") << int(0x80000000) << false;
    }

    void messages()
    {
        QFETCH(int, length);
        QFETCH(bool, read);
        QByteArray block(65536, '\x55');
        // writeMessage refuses payloads that do not fit, so a valid one is written first, cut to
        // the range 0 to 65524, and the length field is overwritten by hand below.
        QVERIFY(ZelTranscodeChannel::writeMessage(block.data(), block.size(), 0x0102030405060708ull,
            QByteArray(qMax(0, qMin(length, 65524)), 'p')));
        // Native byte order in the header.
        quint64 sequence = 0;
        std::memcpy(&sequence, block.constData(), 8);
        QCOMPARE(sequence, 0x0102030405060708ull);
        const qint32 field = length;
        std::memcpy(block.data() + 8, &field, 4);

        // Old content in the payload shows that a refused read empties it. The sequence is reset
        // too, since it must be filled in even when the length is refused.
        QByteArray payload("old");
        sequence = 0;
        const auto result
            = ZelTranscodeChannel::readMessage(block.constData(), block.size(), &sequence, &payload);
        QCOMPARE(result == ZelTranscodeChannel::MessageRead, read);
        QCOMPARE(sequence, 0x0102030405060708ull);
        QCOMPARE(payload.size(), read ? length : 0);
    }

    // A writer rewriting the block without pause, as an old and a new
    // transcoder may near a stop, and a reader looking at it meanwhile: every
    // message the reader takes is whole, its payload the one written with its
    // number (the payload's bytes and length follow from the number).
    void aReaderNeverTakesANumberWithAnotherPayload()
    {
        // Number 30 gives 94 bytes of 'e': 64 + 30, and 30 % 26 = 4. Neighbouring numbers differ
        // in both length and letter, so a mix of two messages shows.
        const auto payloadOf = [](quint64 sequence) {
            return QByteArray(int(64 + sequence % 4000), char('a' + sequence % 26));
        };
        QByteArray block(65536, '\0');
        // Message 0 goes in before the writer starts, so the reader does not begin on an empty
        // block; the writer goes on from 1.
        QVERIFY(ZelTranscodeChannel::writeMessage(block.data(), block.size(), 0, payloadOf(0)));
        std::atomic<bool> stop { false };
        // The lambda refers to locals of this function, so the thread has to end before the
        // function returns.
        QThread *writer = QThread::create([&] {
            for (quint64 sequence = 1; !stop.load(); ++sequence)
                ZelTranscodeChannel::writeMessage(block.data(), block.size(), sequence, payloadOf(sequence));
        });
        writer->start();
        int taken = 0;
        int wrong = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000 || taken < 1000) {
            quint64 sequence = 0;
            QByteArray payload;
            // A read that is not a whole message is no failure: the reader may have met the block
            // in the middle of a write and tries again.
            if (ZelTranscodeChannel::readMessage(block.constData(), block.size(), &sequence, &payload)
                != ZelTranscodeChannel::MessageRead)
                continue;
            ++taken;
            // Mismatches are counted, not checked on the spot, because a failing QCOMPARE would
            // return while the writer still uses the locals.
            if (payload != payloadOf(sequence))
                ++wrong;
            if (clock.elapsed() > 60000)
                break;
        }
        stop.store(true);
        QVERIFY(writer->wait(10000));
        delete writer;
        // Without a single message taken, a count of zero wrong ones would prove nothing.
        QVERIFY(taken > 0);
        QCOMPARE(wrong, 0);
    }

    void tooLongMessageIsNotWritten()
    {
        QByteArray block(65536, '\0');
        QVERIFY(!ZelTranscodeChannel::writeMessage(block.data(), block.size(), 1, QByteArray(65525, 'x')));
        // The refusal must leave the whole block untouched, header included, or a reader would see
        // a new number with no payload to match.
        QCOMPARE(block, QByteArray(65536, '\0'));
    }
};

QTEST_GUILESS_MAIN(TestTranscodeChannel)
#include "tst_transcodechannel.moc"
