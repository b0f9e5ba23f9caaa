/*
 * Turns a session folder into one ZIP archive through libzip, replacing an earlier archive only
 * once the new one is complete. `pack` resolves the folder, creates a temporary file beside the
 * target, lets `Walker` gather a flat list of `Entry` values, and hands them one by one to `add`.
 * libzip reads the listed files in `zip_close`, so they must stay in place until then. The
 * temporary file is renamed over the target last; each failure after its creation removes it and
 * comes back as an `Error`.
 */
#include "project/SessionArchive.h"

#include "log/Log.h"
#include "project/AtomicFile.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kb::SessionArchive {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "SessionExporter";

// `code` is an errno value or a libzip error number, depending on the step that failed, so read it
// together with the reason text.
Error packagingError(int code, const std::string& reason)
{
    return Error{QString::fromLatin1(kDomain), code,
                 QStringLiteral("Packaging failed (%1)").arg(QString::fromStdString(reason))};
}

// Text files are deflated; media and anything else is stored as it is, since movies and
// PCM audio do not shrink and storing keeps packing at disk speed.
bool isText(const fs::path& path)
{
    static constexpr std::array<std::string_view, 6> kTextExtensions = {".json", ".txt", ".csv",
                                                                         ".edl",  ".xml", ".fcpxml"};
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kTextExtensions.begin(), kTextExtensions.end(), extension) != kTextExtensions.end();
}

// Compares whole path components, not characters: with the root /s/show, /s/show2/a.wav stops at
// show against show2 and is outside, while the root itself counts as inside. Both paths must
// already be canonical, because links and ".." are not resolved here.
bool isInside(const fs::path& candidate, const fs::path& root)
{
    const auto [rootEnd, candidateAt] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return rootEnd == root.end();
}

struct Entry {
    std::string name;   // entry name inside the archive, '/'-separated
    fs::path source;    // the file to read (a link's resolved target); empty for folders
    struct stat info {};
};

// Collects the folder's entries in a stable order: each folder before its contents,
// names sorted. Links to regular files inside `root` are taken as their targets; every
// other link, and anything that is neither file nor folder, is left out and logged.
class Walker {
public:
    Walker(fs::path root, std::vector<fs::path> excluded)
        : root_(std::move(root))
        , excluded_(std::move(excluded))
    {
    }

    // Returns the reason for the first failure and stops there; `out` then holds a partial list
    // that `pack` drops. Recursion follows real folders only, since `lstat` reports a link to a
    // folder as a link, so a cycle of links cannot make it endless.
    std::optional<std::string> walk(const fs::path& folder, const std::string& prefix, std::vector<Entry>& out)
    {
        std::error_code ec;
        std::vector<fs::path> children;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path());
        if (ec)
            return "could not read " + folder.string() + ": " + ec.message();
        std::sort(children.begin(), children.end());

        for (const fs::path& child : children) {
            if (std::find(excluded_.begin(), excluded_.end(), child) != excluded_.end())
                continue;
            const std::string name = prefix + "/" + child.filename().string();
            Entry entry{name, child, {}};
            if (::lstat(child.c_str(), &entry.info) != 0)
                return "could not read " + child.string() + ": " + std::strerror(errno);
            if (S_ISDIR(entry.info.st_mode)) {
                // An empty source is what tells `add` to write a folder entry.
                entry.source.clear();
                out.push_back(entry);
                if (auto failure = walk(child, name, out))
                    return failure;
            } else if (S_ISREG(entry.info.st_mode)) {
                out.push_back(entry);
            } else if (S_ISLNK(entry.info.st_mode)) {
                addLink(child, std::move(entry), out);
            } else {
                qCWarning(Log::recording, "ZIP-eksport: %s er ikke en almindelig fil og springes over", name.c_str());
            }
        }
        return std::nullopt;
    }

private:
    void addLink(const fs::path& link, Entry entry, std::vector<Entry>& out)
    {
        std::error_code ec;
        // Resolves the whole chain of links, so the check below sees the file's real place; a
        // dangling link sets `ec`.
        const fs::path target = fs::canonical(link, ec);
        struct stat info {};
        if (ec || !isInside(target, root_) || ::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            qCWarning(Log::recording, "ZIP-eksport: symbolsk link %s peger ikke på en fil i sessionsmappen og springes over",
                      entry.name.c_str());
            return;
        }
        // The entry keeps the link's name but takes the target's path, mode and time, so the
        // target's extension decides in `add` whether it is deflated.
        entry.source = target;
        entry.info = info;
        out.push_back(std::move(entry));
    }

    fs::path root_;
    std::vector<fs::path> excluded_;
};

// Adds one entry to the open archive; a libzip error text on failure.
std::optional<std::string> add(zip_t* archive, const Entry& entry)
{
    zip_int64_t index = -1;
    zip_uint32_t attributes = 0;
    if (entry.source.empty()) {
        index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
        attributes = (S_IFDIR | 0755u) << 16;
    } else {
        zip_source_t* source = zip_source_file(archive, entry.source.c_str(), 0, -1);
        if (!source)
            return zip_strerror(archive);
        index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
        // On success the archive owns the source; on failure it is still ours to free. That is why
        // the compression error below returns without freeing it.
        if (index < 0) {
            zip_source_free(source);
            return zip_strerror(archive);
        }
        const zip_int32_t method = isText(entry.source) ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0)
            return zip_strerror(archive);
        // The upper 16 bits of a Unix entry's external attributes hold the file mode: a regular
        // file with mode 0644 gives 0x81A4, shifted to 0x81A40000. The mask keeps only the
        // permission bits.
        attributes = (S_IFREG | (entry.info.st_mode & 0777u)) << 16;
    }
    if (index < 0)
        return zip_strerror(archive);
    const auto at = static_cast<zip_uint64_t>(index);
    zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, attributes);
    zip_file_set_mtime(archive, at, entry.info.st_mtime, 0);
    return std::nullopt;
}

} // namespace

std::string folderName(const fs::path& sessionFolder)
{
    fs::path folder = sessionFolder.lexically_normal();
    // "/x/show/" still has an empty last component after normalising, so its parent "/x/show"
    // supplies the name "show".
    if (!folder.has_filename())
        folder = folder.parent_path();
    return folder.filename().string();
}

std::optional<Error> pack(const fs::path& sessionFolder, const fs::path& archive)
{
    std::error_code ec;
    const fs::path root = fs::canonical(sessionFolder, ec);
    if (ec || !fs::is_directory(root, ec))
        return packagingError(ENOENT, "the session folder " + sessionFolder.string() + " does not exist");
    // Taken from the path as given, not from `root`, so a session reached through a link is packed
    // under the link's name.
    const std::string top = folderName(sessionFolder);

    std::string error;
    const auto temporary = AtomicFile::createTemporaryBeside(archive, "partial", &error);
    if (!temporary)
        return packagingError(errno ? errno : EIO, error);
    // Shared exit for failures before the rename. `zip_discard` frees the handle without writing
    // anything; null means that no archive is open.
    const auto discard = [&](zip_t* open, int code, const std::string& reason) {
        if (open)
            zip_discard(open);
        ::unlink(temporary->c_str());
        return packagingError(code, reason);
    };

    // Neither the archive nor its temporary file goes into itself when the target lies in
    // the session folder.
    std::vector<fs::path> excluded = {fs::weakly_canonical(archive, ec), fs::weakly_canonical(*temporary, ec)};
    std::vector<Entry> entries;
    // The walk lists only what lies below the root, so the top folder gets its own entry first.
    entries.push_back(Entry{top, {}, {}});
    ::stat(root.c_str(), &entries.front().info);
    if (auto failure = Walker(root, excluded).walk(root, top, entries))
        return discard(nullptr, EIO, *failure);

    int openError = 0;
    zip_t* zip = zip_open(temporary->c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!zip) {
        // Without a handle the text must come from the error code; it is copied into `reason`
        // before `zip_error_fini` releases it.
        zip_error_t details;
        zip_error_init_with_code(&details, openError);
        const std::string reason = zip_error_strerror(&details);
        zip_error_fini(&details);
        return discard(nullptr, openError, reason);
    }
    // On failure the error code is read from the handle before `discard` frees it, as arguments
    // are evaluated before the call.
    for (const Entry& entry : entries)
        if (auto failure = add(zip, entry))
            return discard(zip, zip_error_code_zip(zip_get_error(zip)), *failure);

    // A failed `zip_close` leaves the handle open, so it still has to be discarded; after success
    // the handle is gone and must not be used.
    if (zip_close(zip) != 0) {
        const int code = zip_error_code_zip(zip_get_error(zip));
        const std::string reason = zip_error_strerror(zip_get_error(zip));
        return discard(zip, code, reason);
    }
    if (::rename(temporary->c_str(), archive.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary->c_str());
        return packagingError(code, "could not replace " + archive.string() + ": " + std::strerror(code));
    }
    return std::nullopt;
}

} // namespace kb::SessionArchive
