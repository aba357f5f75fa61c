// The DOS file handles and the library's file services on a POSIX file system.
// The Linux PC uses them on the current directory; the simulated PC on a folder of its own.
#pragma once

#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "machine/made_from_record.h"
#include "machine/mapped_view.h"
#include "pc_services/pc.h"

namespace zt {

// Writes all of the bytes, going on after signals; false when a write fails. It does nothing
// that a signal handler may not do.
bool write_all(int fd, const void* data, std::size_t size);

// Opens /dev/null on each of the descriptors 0 to 2 that is closed, so that no file the
// program opens later takes the place of standard input or output.
void open_closed_standard_files();

// How many more descriptors the program could open now, counted up to wanted: the room
// that the descriptor limit (ulimit -n) leaves beside the descriptors already open.
int free_descriptors(int wanted);

// Where a read of a slow file (a pipe, a device) waits while the file has no data for it:
// the Linux PC answers signals and Ctrl-C meanwhile and keeps the screen up to date.
class SlowReadWait {
public:
    virtual ~SlowReadWait() = default;
    // Waits until fd can be read without waiting: true then; false when keys_too and a key
    // was typed first.
    virtual bool wait_readable(int fd, bool keys_too) = 0;
};

// The system calls of the file services that can fail in ways a real file system does not
// show on demand (a disk that refuses the data, a link or a rename refused, a write that
// takes only part of its bytes). Each is the plain call; a test hands the file services a
// subclass that fails some of them.
class FileSystemCalls {
public:
    virtual ~FileSystemCalls() = default;
    virtual ssize_t write(int fd, const void* data, std::size_t size) const;
    virtual int fsync(int fd) const;
    virtual int close(int fd) const;
    virtual int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) const;
    virtual int rename(const char* from, const char* to) const;
    virtual int statvfs(const char* path, struct ::statvfs* info) const;

    // The plain calls, which the file services use unless given others.
    static const FileSystemCalls& plain();
};

// The named files being written that an ending signal must not leave behind.
class UnfinishedFiles {
public:
    void add(const std::string& path) { paths_.push_back(path); }
    void forget(const std::string& path);
    // Removes every one of them. It runs on the way out of a program that is ending.
    void remove_all();

private:
    std::vector<std::string> paths_;
};

// A buffered stream on a file descriptor, like a stdio stream opened "rb" or "wb".
class FdStream : public ByteStream {
public:
    // With a slow read wait, reads of a slow file wait there rather than in the read itself.
    FdStream(int fd, StreamMode mode, SlowReadWait* slow_read_wait = nullptr,
             const FileSystemCalls& calls = FileSystemCalls::plain());
    // A new file for writing whose data reaches the disk before close() reports success.
    // With a link path the file has no name yet (O_TMPFILE): a successful close gives it that
    // name, and a stream dropped or failed before then leaves nothing behind. Without one,
    // the file is named from the start and stays in unfinished until the stream is closed.
    static std::unique_ptr<FdStream> new_file(int fd, const FileSystemCalls& calls,
                                              std::string link_path,
                                              UnfinishedFiles* unfinished = nullptr,
                                              std::string named_path = "");
    ~FdStream() override;
    FdStream(const FdStream&) = delete;
    FdStream& operator=(const FdStream&) = delete;

    int get() override;
    std::size_t read(std::span<uint8_t> dest) override;
    std::span<const uint8_t> buffered() override;
    void consume_buffered(std::size_t count) override;
    bool put(uint8_t byte) override;
    bool write(std::span<const uint8_t> bytes) override;
    bool read_failed() const override { return read_failed_; }
    bool await_data_or_key() override;
    bool close() override;

private:
    bool refill();
    bool flush();
    bool finish_new_file();

    int fd_;
    StreamMode mode_;
    SlowReadWait* slow_read_wait_;
    const FileSystemCalls* calls_;
    bool new_file_ = false;
    std::string link_path_;
    UnfinishedFiles* unfinished_ = nullptr;
    std::string named_path_;
    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool read_failed_ = false;
    bool write_failed_ = false;
};

// How temporary files are made: nameless until complete where the file system can, or
// always under a name from the start (what a file system without O_TMPFILE gets).
enum class TemporaryFiles { nameless_when_possible, always_named };

// A name the program makes (the unpacked manual), and the name it is made from.
struct MadeName {
    std::string name;
    // In the base folder; empty when the made file comes from nowhere in particular.
    std::string source;
};

// The folder that keeps the made names for a base folder the user cannot write.
struct KeptFolder {
    // An absolute path; empty when there is no such folder (no home to hold it).
    std::string path{};
    // The folder above path that must already be there: only the folders below it are made.
    std::string made_below{};
    // path as messages name it (the home as ~).
    std::string shown{};
    // Why there is no such folder, when path is empty.
    std::string missing_because{};
    // Whether the base folder's own entries of the made names are passed over, so that each
    // stands only for its kept file: the installed documents folder, whose files are the
    // package's, and where a made file left by someone is no one's to trust.
    bool only_kept = false;
};

class PosixFiles {
public:
    // Names that are not absolute are taken from base_dir ("" is the current directory).
    // With a slow read wait, reads of slow files wait there. The system calls that a test
    // makes fail go through calls.
    explicit PosixFiles(std::string base_dir = "",
                        TemporaryFiles temporaries = TemporaryFiles::nameless_when_possible,
                        SlowReadWait* slow_read_wait = nullptr,
                        const FileSystemCalls& calls = FileSystemCalls::plain())
        : base_dir_(std::move(base_dir)),
          temporaries_(temporaries),
          slow_read_wait_(slow_read_wait),
          calls_(&calls) {}

    std::optional<int> open_read(const std::string& name);
    std::optional<std::size_t> read(int handle, std::span<uint8_t> dest);
    bool seek(int handle, uint64_t offset);
    // A read at an offset, the file pointer left alone; safe from several threads at once.
    std::optional<std::size_t> read_at(int handle, uint64_t offset, std::span<uint8_t> dest);
    // A read at an offset shown in place (see MappedWindow), for one thread at a time: the
    // count shown, or nothing when the bytes are to be read instead. end_view unmaps what the
    // views keep mapped.
    std::optional<std::size_t> view_at(int handle, uint64_t offset, std::size_t count, const BytesLook& look) {
        return window_.view(handle, offset, count, look);
    }
    void end_view(int handle) { window_.release(handle); }
    // Moves the file pointer to the end and gives the file's length.
    std::optional<uint64_t> seek_end(int handle);
    void close(int handle);

    std::optional<FileStatus> status(const std::string& name);
    std::optional<DiskFree> free_space();
    bool remove(const std::string& name);
    std::unique_ptr<ByteStream> open_stream(const std::string& name, StreamMode mode);
    // A new, empty file in the folder of name, under a fresh name of the form ".NAME.xxxx"
    // given in temp_name. Where the file system allows, the file stays nameless until its
    // stream closes successfully, so a program killed while writing leaves no file behind.
    // Its permissions follow the umask, like any file the program creates.
    std::unique_ptr<ByteStream> create_temporary_beside(const std::string& name,
                                                        std::string& temp_name);
    bool rename(const std::string& from, const std::string& to);

    // Names the program makes (the unpacked manual) for a base folder the user cannot write:
    // each is still looked for in the base folder first (unless the folder says only_kept),
    // but where it is not there it stands for its entry in the kept folder. That folder is
    // where such a name is made, its temporary files too, and where the free space is
    // measured; it is made (0700, like the folders between it and made_below) when first
    // needed. A kept file's record describes its source as that was opened for the making (the
    // last open of the source for reading before the rename that names the kept file). A kept
    // file whose source has changed since is out of date: the first look at its name removes
    // it, so that it is made again; the file just made is judged so from the next look at its
    // status on, so that the viewing that follows its making shows it. A kept folder that
    // belongs to another user, or that others may write in, is not used at all: nothing is
    // read from it or made in it, and the fault says why; nor is a kept folder without a path.
    void keep_made_files_in(KeptFolder folder, std::vector<MadeName> names);
    // The kept folder as messages name it, when name stands for a file there.
    std::optional<std::string> kept_folder_of(const std::string& name) const;
    // Why the kept folder could not be made at the last try ("PATH: REASON", or the reason
    // alone for a kept folder without a path); empty when it was made, or never needed.
    const std::string& kept_folder_fault() const { return kept_folder_fault_; }

    // The path that a name stands for. File names know no case, as on DOS: a name missing
    // under its exact spelling stands for an entry of the same folder whose name differs only
    // in the case of the letters A to Z (the first in byte order, when there are several).
    // Empty for a made name that stands for no file (its kept folder cannot be used).
    std::string path_of(const std::string& name) const;

    // Slow reads wait there from now on (nothing: they fail as the system's read does).
    void wait_in(SlowReadWait* slow_read_wait) { slow_read_wait_ = slow_read_wait; }

    // Removes the named temporary files whose streams are still open, for a program that
    // ends of a signal.
    void remove_unfinished() { unfinished_.remove_all(); }

private:
    // The made name's entry when name is one of them, else nothing.
    const MadeName* made_name(const std::string& name) const;
    bool kept_elsewhere(const std::string& name) const { return made_name(name) != nullptr; }
    // The path of name in the base folder, whatever it stands for.
    std::string base_path(const std::string& name) const;
    // The entry of the base folder that name stands for, when it is one of them.
    std::optional<std::string> base_entry(const std::string& name) const;
    // Whether path lies in the kept folder.
    bool in_kept_folder(const std::string& path) const;
    // Notes the record of a made name's source that is opened for reading, by name, on fd.
    void note_source_read(const std::string& name, int fd, const std::string& path);
    // Removes name's kept file, with its record, when its source has changed since it was made.
    void drop_if_out_of_date(const std::string& name);
    // The folder where new files go: the kept folder when there is one, made if need be;
    // nothing, with the fault noted, when it cannot be made or is not to be trusted.
    std::optional<std::string> folder_for_new_files();

    std::string base_dir_;
    TemporaryFiles temporaries_;
    bool keeps_made_files_ = false;
    KeptFolder kept_folder_;
    std::vector<MadeName> kept_names_;
    // For each made name, its source as it was last opened for reading.
    std::vector<std::pair<std::string, SourceRecord>> sources_read_;
    // The kept file made last, which is shown as it was made (from the source as that was
    // read) until its name's status is next asked, at the start of the next action on it.
    std::string just_made_;
    std::string kept_folder_fault_;
    MappedWindow window_;
    SlowReadWait* slow_read_wait_;
    const FileSystemCalls* calls_;
    UnfinishedFiles unfinished_;
};

}  // namespace zt
