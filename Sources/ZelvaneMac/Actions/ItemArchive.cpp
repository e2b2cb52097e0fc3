#include "ZelvaneMac/Actions/ItemArchive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "Platform/FileDescriptor.hpp"
#include "Platform/FileMoves.hpp"
#include "Platform/ItemAccess.hpp"
#include "Platform/TreeWalk.hpp"
#include "ZelvaneMac/Actions/FileNaming.hpp"

namespace zelvane {

namespace {

// What an archive's file entries read when the archive is written: each opens its file by its
// path below the item's folder (of any length) only then, so the descriptors in use stay few
// however many files the archive holds.
struct ArchivedFile {
    int baseFd;
    std::string relativePath;
    int64_t size;
    struct timespec modified;
    const std::atomic<bool>* cancelled;
    const CopyWatch* watch;
    int* firstError;
    std::string* failedPath;
    FileDescriptor fd;
    zip_error_t error;
    int64_t read = 0;

    zip_int64_t fail(int err) {
        if (!*firstError) {
            *firstError = err;
            *failedPath = relativePath;
        }
        zip_error_set(&error, ZIP_ER_READ, err);
        return -1;
    }

    int open() {
        const size_t slash = relativePath.rfind('/');
        FileDescriptor folder;
        int at = baseFd;
        if (slash != std::string::npos) {
            if (int err = openFolderAt(baseFd, std::string_view(relativePath).substr(0, slash), folder)) return err;
            at = folder.get();
        }
        const std::string name = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
        fd.reset(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        return fd ? 0 : errno;
    }

    // At the end of the data: the file held the length it had when the walk met it, and was not
    // written meanwhile (its length and date are those the walk read). Otherwise the archive would
    // hold part of what it was and part of what it is.
    bool endsAsItWas() const {
        struct stat now {};
        return read == size && ::fstat(fd.get(), &now) == 0 && now.st_size == size &&
               now.st_mtim.tv_sec == modified.tv_sec && now.st_mtim.tv_nsec == modified.tv_nsec;
    }

    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<ArchivedFile*>(userdata);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            if (int err = self->open()) return self->fail(err);
            return 0;
        case ZIP_SOURCE_READ: {
            if (self->cancelled && self->cancelled->load(std::memory_order_relaxed)) return self->fail(ECANCELED);
            for (;;) {
                const ssize_t n = ::read(self->fd.get(), data, size_t(length));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return self->fail(errno);
                if (n == 0) return self->endsAsItWas() ? 0 : self->fail(kArchiveSourceChangedError);
                self->read += n;
                // Grown meanwhile: what is archived is no longer what it was, nor what it will be.
                if (self->read > self->size) return self->fail(kArchiveSourceChangedError);
                if (self->watch && *self->watch) (*self->watch)(self->relativePath, self->read);
                return n;
            }
        }
        case ZIP_SOURCE_CLOSE:
            self->fd.reset();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = zip_uint64_t(self->size);
            st->mtime = self->modified.tv_sec;
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&self->error);
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// The archive's own file, which libzip writes through this descriptor: the archive is made in the
// hidden file compressToZip created, and a failed write keeps the system's reason (a full disk says
// so). libzip's own way would make a second temporary file beside it and set its mode, which a file
// system without modes (FAT through fusefat) refuses.
struct ArchiveSink {
    int fd;
    int64_t writeAt = 0;
    int64_t readAt = 0;
    int64_t length = 0;
    int writeError = 0;  // the system's reason for the first failed write
    zip_error_t error;

    explicit ArchiveSink(int file) : fd(file) { zip_error_init(&error); }
    ~ArchiveSink() { zip_error_fini(&error); }
    ArchiveSink(const ArchiveSink&) = delete;
    ArchiveSink& operator=(const ArchiveSink&) = delete;

    zip_int64_t fail(int zipError, int err) {
        if (zipError == ZIP_ER_WRITE && !writeError) writeError = err;
        zip_error_set(&error, zipError, err);
        return -1;
    }

    zip_int64_t truncate() {
        if (::ftruncate(fd, 0) != 0) return fail(ZIP_ER_WRITE, errno);
        writeAt = length = 0;
        return 0;
    }

    zip_int64_t write(const char* data, zip_uint64_t size) {
        for (zip_uint64_t done = 0; done < size;) {
            const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(writeAt));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(ZIP_ER_WRITE, errno);
            done += zip_uint64_t(n);
            writeAt += n;
        }
        length = std::max(length, writeAt);
        return zip_int64_t(size);
    }

    zip_int64_t read(void* data, zip_uint64_t size) {
        for (;;) {
            const ssize_t n = ::pread(fd, data, size_t(std::min<zip_uint64_t>(size, zip_uint64_t(length - readAt))), off_t(readAt));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(ZIP_ER_READ, errno);
            readAt += n;
            return n;
        }
    }

    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t size, zip_source_cmd_t command) {
        auto* self = static_cast<ArchiveSink*>(userdata);
        switch (command) {
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
            return self->truncate();
        case ZIP_SOURCE_WRITE:
            return self->write(static_cast<const char*>(data), size);
        case ZIP_SOURCE_SEEK_WRITE:
        case ZIP_SOURCE_SEEK: {
            int64_t& at = command == ZIP_SOURCE_SEEK ? self->readAt : self->writeAt;
            const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(at), zip_uint64_t(self->length), data, size, &self->error);
            if (to < 0) return -1;
            at = to;
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return self->writeAt;
        case ZIP_SOURCE_TELL:
            return self->readAt;
        case ZIP_SOURCE_COMMIT_WRITE:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_OPEN:
            self->readAt = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return self->read(data, size);
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = zip_uint64_t(self->length);
            st->valid = ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, size);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// The system's reason in a libzip error, when it carries one.
int systemReason(const zip_error_t* error) {
    return zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) ? zip_error_code_system(error) : 0;
}

// An archive being written; discarded unless closed successfully.
class ZipWriter final : public TreeWalkVisitor {
public:
    // `shown` is a folder of the file system whose contents are archived.
    ZipWriter(zip_t* archive, int baseFd, const ItemFacts& shown, const std::atomic<bool>* cancelled,
              const CopyWatch* watch)
        : archive_(archive), baseFd_(baseFd), shown_(shown), cancelled_(cancelled), watch_(watch) {}
    ~ZipWriter() override { if (archive_) zip_discard(archive_); }
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    WalkStep visit(const WalkEntry& e) override {
        if (cancelled_ && cancelled_->load(std::memory_order_relaxed)) return fail(e.relativePath, ECANCELED);
        const ItemFacts& st = e.facts;
        zip_int64_t index = -1;
        bool skipContents = false;
        if (st.isDir()) {
            index = zip_dir_add(archive_, e.relativePath.c_str(), ZIP_FL_ENC_GUESS);
            skipContents = !st.sameMountAs(shown_);
        } else if (st.isRegular()) {
            auto* file = new ArchivedFile{baseFd_, e.relativePath, st.size, st.modified, cancelled_, watch_,
                                          &failure.error, &failure.path, FileDescriptor(), {}};
            zip_error_init(&file->error);
            zip_source_t* source = zip_source_function(archive_, &ArchivedFile::callback, file);
            if (!source) {
                zip_error_fini(&file->error);
                delete file;
                return fail(e.relativePath, EIO);
            }
            index = zip_file_add(archive_, e.relativePath.c_str(), source, ZIP_FL_ENC_GUESS);
            if (index < 0) zip_source_free(source);
        } else if (st.isLink()) {
            std::string target(size_t(st.size > 0 ? st.size : 255) + 1, '\0');
            const ssize_t n = ::readlinkat(e.folderFd, e.name.c_str(), target.data(), target.size());
            if (n < 0) return fail(e.relativePath, errno);
            target.resize(size_t(n));
            const std::string& kept = linkTargets_.emplace_back(std::move(target));
            zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
            if (!source) return fail(e.relativePath, EIO);
            index = zip_file_add(archive_, e.relativePath.c_str(), source, ZIP_FL_ENC_GUESS);
            if (index < 0) zip_source_free(source);
        } else {
            return WalkStep::proceed;
        }
        if (index < 0) return fail(e.relativePath, EIO);
        zip_file_set_external_attributes(archive_, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(st.mode & 0xFFFF) << 16);
        zip_file_set_mtime(archive_, zip_uint64_t(index), st.modified.tv_sec, 0);
        return skipContents ? WalkStep::skipContents : WalkStep::proceed;
    }

    WalkStep failed(const std::string& relativePath, int err) override { return fail(relativePath, err); }

    // The first reason is the one that tells: what could not be read, else what could not be
    // written (`sink`'s), else what libzip says.
    int close(const ArchiveSink& sink) {
        if (zip_close(archive_) == 0) {
            archive_ = nullptr;
            return 0;
        }
        if (failure.error) return failure.error;
        if (sink.writeError) return sink.writeError;
        const int err = systemReason(zip_get_error(archive_));
        return err ? err : EIO;
    }

    FirstWalkFailure failure;

private:
    WalkStep fail(const std::string& relativePath, int err) { return failure.record(relativePath, err); }

    zip_t* archive_;
    int baseFd_;
    ItemFacts shown_;
    const std::atomic<bool>* cancelled_;
    const CopyWatch* watch_;
    std::deque<std::string> linkTargets_;  // buffers libzip reads when the archive is closed
};

// Writes the archive into the empty file `archiveFd` (open for reading and writing).
int writeArchive(int folderFd, const std::string& itemName, int archiveFd, ShownFileSystem shown,
                 const std::atomic<bool>* cancelled, const CopyWatch* watch, std::string& failedPath) {
    ItemFacts top;
    ItemFacts shownFolder;
    if (int err = readItemFacts(folderFd, itemName, top)) return err;
    if (!top.isDir() && !top.isRegular() && !top.isLink()) return ENOTSUP;
    if (shown == ShownFileSystem::item) shownFolder = top;
    else if (int err = readItemFacts(folderFd, "", shownFolder)) return err;
    // Declared first: libzip calls it until the archive is closed or discarded.
    ArchiveSink sink(archiveFd);
    zip_error_t openError;
    zip_error_init(&openError);
    zip_source_t* source = zip_source_function_create(&ArchiveSink::callback, &sink, &openError);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_TRUNCATE, &openError) : nullptr;
    if (!archive) {
        if (source) zip_source_free(source);
        const int err = systemReason(&openError);
        zip_error_fini(&openError);
        return err ? err : EIO;
    }
    zip_error_fini(&openError);
    ZipWriter writer(archive, folderFd, shownFolder, cancelled, watch);
    const int walked = walkTree(folderFd, itemName, writer);
    if (writer.failure.error) {
        failedPath = writer.failure.path;
        return writer.failure.error;
    }
    if (walked) return walked;
    const int err = writer.close(sink);
    if (err) failedPath = writer.failure.path.empty() ? itemName : writer.failure.path;
    return err;
}

// An unnamed file in the temporary folder ($TMPDIR, else /tmp), gone once closed.
int openSpool(FileDescriptor& out) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    out.reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR));
    return out ? 0 : errno;
}

// Writes the archive into the empty file `archiveFd`. libzip goes back to complete each entry's
// header once its data is written: where the folder's file system takes writes only in order, the
// archive is made in a spool and then copied front to back.
int writeArchiveInto(int folderFd, const std::string& itemName, int archiveFd, ShownFileSystem shown,
                     const std::atomic<bool>* cancelled, const CopyWatch* watch, std::string& failedPath) {
    if (!driverFaultsAt(folderFd).writesOnlyInOrder) return writeArchive(folderFd, itemName, archiveFd, shown, cancelled, watch, failedPath);
    FileDescriptor spool;
    if (int err = openSpool(spool)) {
        failedPath = itemName;
        return err;
    }
    if (int err = writeArchive(folderFd, itemName, spool.get(), shown, cancelled, watch, failedPath)) return err;
    struct stat st {};
    int err = ::fstat(spool.get(), &st) == 0 ? copyFileData(spool.get(), archiveFd, int64_t(st.st_size), cancelled) : errno;
    if (err) failedPath = itemName;
    return err;
}

// Why an archive that failed could not be made, when its item or the folder that holds it went
// meanwhile: the system's own error then tells only of the archive's pieces that went with them.
// 0 when both are still there.
int goneWhileArchived(int folderFd, const std::string& itemName) {
    struct stat folder {};
    // A folder that was removed stays open, with no name left to reach it by.
    if (::fstat(folderFd, &folder) == 0 && folder.st_nlink == 0) return kArchiveFolderGoneError;
    ItemFacts item;
    if (readItemFacts(folderFd, itemName, item) == ENOENT) return kArchiveItemGoneError;
    return 0;
}

}  // namespace

MadeItem compressToZip(const std::string& itemPath, const std::string& stem, const std::string& archiveName,
                       const std::atomic<bool>* cancelled, ShownFileSystem shown, const CopyWatch* watch) {
    MadeItem result;
    ItemInFolder item;
    if ((result.error = openItemFolder(itemPath, item))) {
        result.failedPath = lastComponent(itemPath);
        return result;
    }
    const int folder = item.folder.get();
    // The item answers before anything is made beside it: on a mount that stopped answering the
    // wait comes here, so that a program ended meanwhile leaves no hidden archive behind.
    if (ItemFacts facts; (result.error = readItemFacts(folder, item.name, facts))) {
        if (const int gone = goneWhileArchived(folder, item.name)) result.error = gone;
        result.failedPath = item.name;
        return result;
    }
    // A new file of the user's: the umask decides its mode, as for any file the user makes.
    std::string tempName;
    FileDescriptor archiveFile;
    for (int attempt = 0; attempt < 100 && tempName.empty(); ++attempt) {
        const uint64_t stamp = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) + uint64_t(attempt);
        std::string candidate = "." + stem.substr(0, 180) + ".zip-" + std::to_string(stamp % 100000000);
        archiveFile.reset(::openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (archiveFile) tempName = std::move(candidate);
        else if (errno != EEXIST) {
            result.error = errno;
            if (const int gone = goneWhileArchived(folder, item.name)) result.error = gone;
            result.failedPath = item.name;
            return result;
        }
    }
    if (tempName.empty()) {
        result.error = EEXIST;
        return result;
    }
    result.error = writeArchiveInto(folder, item.name, archiveFile.get(), shown, cancelled, watch, result.failedPath);
    // A failed close can be lost data (a full disk on some file systems reports it only here).
    if (::close(archiveFile.release()) != 0 && !result.error) {
        result.error = errno;
        result.failedPath = item.name;
    }
    if (!result.error) {
        std::string name = archiveName;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const int err = renameNoReplace(folder, tempName, folder, name);
            if (err == 0) {
                result.madePath = joinPath(parentPath(itemPath), name);
                return result;
            }
            if (err != EEXIST) {
                result.error = err;
                break;
            }
            name = firstFreeName(folder, [&](int n) { return zelvane::archiveName(stem, n); });
            if (name.empty()) {
                result.error = EEXIST;
                break;
            }
        }
        if (result.failedPath.empty()) result.failedPath = item.name;
    }
    if (result.error != ECANCELED) {
        if (const int gone = goneWhileArchived(folder, item.name)) {
            result.error = gone;
            result.failedPath = item.name;
        }
    }
    ::unlinkat(folder, tempName.c_str(), 0);
    return result;
}

}  // namespace zelvane
