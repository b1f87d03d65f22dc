// Named shared-memory blocks (POSIX shm), as the plant link uses them.
//
// A block name is the machine-wide name the two programs agree on, e.g.
// "Global\plantTOcontrol_7X5..." (the backslash is an ordinary character of
// the name); the POSIX object is "/" followed by that name.
//
// The controller only opens and maps blocks that the plant program created;
// creating and unlinking are for the plant program and for tests.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// "/" + blockName, the name handed to shm_open.
std::string SharedBlockPath(const std::string& blockName);

// Opens an existing block for reading and writing; the descriptor is not
// inherited by child processes. -1 when the block does not exist or cannot be
// opened. Never creates a block.
int OpenSharedBlock(const std::string& blockName);

// Maps the first `size` bytes of an open block, shared and read-write. Null
// when the block holds fewer than `size` bytes (a block too small counts as
// missing) or the mapping fails.
void* MapSharedBlock(int fd, std::size_t size);

// Each does nothing for a null view or a negative descriptor.
void UnmapSharedBlock(void* view, std::size_t size);
void CloseSharedBlock(int fd);

// Copies count bytes (at most 4096) between memory that may lie in a mapped
// block, without ever faulting: another process may cut the block between any
// check of its size and the copy, and touching a mapped page beyond its end
// raises SIGBUS. The copy goes through the kernel, which reports such a page
// as an error instead. False, with `to` unchanged or partly written, when a
// byte of either range cannot be reached.
bool CopyWithoutFault(void* to, const void* from, std::size_t count);

// Test seam: when set, CopyWithoutFault calls it first with its arguments, so
// a test can cut a block at the very moment of a copy instead of racing for
// it. Null in the program; only for tests.
using BeforeCopyHook = void (*)(void* to, const void* from, std::size_t count);
void SetBeforeCopyHook(BeforeCopyHook hook);

// What FollowSharedBlock did.
enum class BlockChange {
    None,    // the mapping (or its absence) stays as it was
    Gone,    // the mapped block was let go: its name is gone, names a block
             // that cannot be mapped, or the block has shrunk below `size`
    Mapped,  // a block is newly mapped: the name came back or names another block
};

// Keeps `fd` and `view` (the first `size` bytes) on the block that blockName
// names now. A program that removes its block and creates a new one under the
// same name leaves the old mapping alive but orphaned; and touching a mapped
// page beyond the end of a block that another process has shrunk raises
// SIGBUS. So before a mapping is used: a block still named and still whole is
// kept; otherwise the mapping is let go and the named block, when there is one
// of at least `size` bytes, is mapped instead. fd is -1 and view null when
// nothing is mapped.
BlockChange FollowSharedBlock(const std::string& blockName, std::size_t size, int& fd, void*& view);

enum class CreateMode {
    Exclusive,      // fail when a block of that name exists already
    ReuseExisting,  // also take over a block that exists and belongs to this user
};

// Creates a block of exactly `size` bytes, readable and writable by its owner
// only (mode 0600, whatever the umask). With ReuseExisting a block left behind
// by an earlier run is taken over when it belongs to this user: its mode is
// reset to 0600 and its size set to `size`; its contents are kept. Returns the
// descriptor, or -1 with errno set.
int CreateSharedBlock(const std::string& blockName, std::size_t size, CreateMode mode);

// Removes the name; processes that mapped the block keep their mapping.
bool UnlinkSharedBlock(const std::string& blockName);

// A block created, mapped and, at destruction, unmapped, closed and unlinked:
// the owning side of the link (the plant program, tests).
class OwnedSharedBlock {
public:
    OwnedSharedBlock() = default;
    ~OwnedSharedBlock() { Release(); }
    OwnedSharedBlock(const OwnedSharedBlock&) = delete;
    OwnedSharedBlock& operator=(const OwnedSharedBlock&) = delete;

    // Creates and maps the block; false (with errno set) when either fails, in
    // which case nothing is left behind that this object created.
    bool Create(const std::string& blockName, std::size_t size, CreateMode mode);
    // Unmaps, closes and unlinks; nothing when not created.
    void Release();

    void* View() const { return m_view; }
    std::size_t Size() const { return m_size; }
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    int m_fd = -1;
    void* m_view = nullptr;
    std::size_t m_size = 0;
};

}  // namespace platform
