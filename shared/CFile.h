// A file opened for reading or for writing, one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvo {

class CFile {
public:
    enum class Mode {
        Read,
        CreateWrite,  // creates the file or cuts it to zero length, then writes in place
        // Writes the file whole or not at all: Write only holds the bytes,
        // and Close puts them into a temporary file beside it (".<name>.tmp"
        // in the same folder), flushes that to disk and renames it over the
        // file. A reader (another program, the next start) sees the old file
        // or the new one, never a part; a failure anywhere removes the
        // temporary and leaves the old file as it was.
        // Otherwise it acts as an in-place write would: a symbolic link is
        // written through (the temporary beside its target; a loop of links
        // fails with ELOOP and stays), and the new file keeps the old one's
        // rights, owner, group and extended attributes (its ACL among them);
        // a file we may not write stays as it is. Where the temporary and
        // rename cannot end as the in-place write would, the bytes go into
        // the file itself: a file we may write in a folder we may not, a file
        // whose owner, group or attributes we cannot give the new one, a file
        // with more than one name (hard links), a file whose temporary's
        // name holds something not ours (a folder, a link), which is left
        // alone, and a name that cannot take another file (EBUSY, EXDEV: a
        // file mounted over it). Such a write too leaves the old content or
        // the new one: see Close.
        Replace,
    };

    CFile() = default;
    ~CFile();  // a Replace file not closed yet is abandoned: the old file stays
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // False when the file cannot be opened; errno tells why.
    bool Open(const std::string& path, Mode mode);
    // False when an earlier write or the close itself failed; errno then holds
    // the first failure's cause. A Replace file is put in place only here.
    // Written in place, the file keeps its old content until the new one is
    // whole in memory; then room for the longer content is reserved (only a
    // lack of room, ENOSPC, EDQUOT or EFBIG, fails the save there, with
    // nothing touched; a file system that reserves nothing goes on), the
    // content is written from offset 0 in one call and flushed to disk, the
    // length set and, where that cut the end of a longer old content away,
    // the file flushed again. Up to the cut a failed step puts the old bytes
    // back (the save holds those the new content covers, never more than its
    // length, however long the old file) and the old length; a failed flush
    // after the cut is told, with the new content whole in the file. A kill
    // at any moment leaves the old content, or the new one, which until the
    // length is set may be followed by the end of a longer old content
    // (every reader of ours stops at the end of its record). Only a kill
    // inside the write of more than a memory page can leave new bytes over
    // old ones: the system stops a write at a page's end.
    bool Close();
    // After a Close that failed in place: 0 when the file holds its old
    // content (put back, or never touched), else the errno of the step that
    // could not put the old bytes or the old length back: the file may then
    // hold a part of the new content, or the new content cut short.
    int DamageCause() const { return m_damage; }
    // Gives up a Replace write that is not closed yet: the old file stays as
    // it was, the temporary goes.
    void Abandon();
    bool IsOpen() const { return m_fd >= 0 || m_mode == Mode::Replace; }
    const std::string& Path() const { return m_path; }

    // Reads up to count bytes; returns how many were read (0 at the end, and
    // at a failed read, whose errno ReadError then gives).
    size_t Read(void* buffer, size_t count);
    int ReadError() const { return m_readError; }
    // Writes all count bytes or returns false (a Replace file holds them
    // until Close; where the memory for them cannot be had it fails with
    // ENOMEM, and so does Close, leaving the old file). Open fails with
    // ENOMEM too where the memory for the paths cannot be had; Close of a
    // Replace write needs none beyond the old bytes it keeps to put back
    // (where those cannot be had, it fails with ENOMEM, the file untouched).
    bool Write(const void* buffer, size_t count);
    // Bytes from the current position to the end (reading files).
    uint64_t Remaining() const;

    // The temporary file a Replace write of `path` goes through (beside the
    // file that `path` names, not beside a link to it).
    static std::string ReplaceTempPath(const std::string& path);
    // The file a path names once every symbolic link on its last part is
    // followed (relative links from the link's folder); the path itself when
    // it is no link. A loop of links gives the last link reached.
    static std::string FollowLinks(const std::string& path);

private:
    bool OpenReplace(const std::string& path);
    int CloseThroughTemporary();  // 0 or the errno of the failure
    int CloseInPlace();
    void Fail(int error);

    int m_fd = -1;  // a Replace write's temporary or file; -1 for a file Close makes in place
    Mode m_mode = Mode::Read;
    bool m_writeFailed = false;
    int m_error = 0;  // errno of the first failed write
    int m_damage = 0;  // see DamageCause
    int m_readError = 0;  // errno of the first failed read since Open
    bool m_inPlace = false;  // a Replace write that goes into the file itself
    std::string m_path;      // as the caller named it
    std::string m_target;    // the file written: m_path with its links followed
    std::string m_temp;      // a Replace write's temporary (made at Open, so Close needs no memory for it)
    std::string m_content;   // a Replace write's bytes, held until Close
};

// Test seam for Replace writes. When set, the hook is asked right before each
// call a step makes, with the file's path (not the temporary's); a nonzero
// answer makes that call fail with that errno value without being made, as a
// full disk or an I/O error would. Through the temporary the steps are Write,
// Sync (fsync) and Rename; in place, Reserve (only for a content longer than
// the file's), Write, Sync, SetLength and, after a cut, Sync again. Null in
// the program; only for tests; change it while no file is being written.
enum class ReplaceStep { Reserve, Write, SetLength, Sync, Rename };
using ReplaceFaultHook = std::function<int(const std::string& path, ReplaceStep step)>;
void SetReplaceFaultHook(ReplaceFaultHook hook);

}  // namespace tarvo
