/*
 * Lists the folder first and writes the archive second. walk() collects the entries recursively,
 * add() registers each with libzip, and zip_close() does the actual reading and compressing, so
 * the source files must stay in place until pack() returns. The first entry that cannot be added
 * abandons the archive.
 */
#include "diagnostics/SupportArchive.h"

#include "log/Log.h"

#include <QFile>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kb::SupportArchive {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name; // '/'-separated, folders end in '/'
    fs::path source;  // empty for folders
    time_t modified = 0;
};

Error packagingError(int zipCode)
{
    return Error{QString::fromLatin1(kErrorDomain), 1, QStringLiteral("Packaging failed (zip error %1)").arg(zipCode)};
}

void walk(const fs::path& folder, const std::string& prefix, std::vector<Entry>& out)
{
    std::error_code ec;
    std::vector<fs::path> children;
    // The error_code forms do not throw: a folder that cannot be listed, or stops being listable
    // halfway, contributes the children found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    // Directory order is arbitrary; sorting gives the same entry order for the same files.
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
        struct stat info {};
        // lstat describes a link itself, so links fall into the last branch below and cannot lead
        // the recursion out of the folder or into a loop.
        if (::lstat(child.c_str(), &info) != 0)
            continue;
        const std::string name = prefix + child.filename().string();
        if (S_ISDIR(info.st_mode)) {
            // The folder's own entry comes before its contents, which also keeps empty folders in
            // the archive.
            out.push_back({name + "/", {}, info.st_mtime});
            walk(child, name + "/", out);
        } else if (S_ISREG(info.st_mode)) {
            out.push_back({name, child, info.st_mtime});
        } else {
            qCWarning(Log::app, "Supportpakke: %s er ikke en almindelig fil og springes over", name.c_str());
        }
    }
}

// Adds one entry; libzip's error code on failure, 0 on success.
int add(zip_t* archive, const Entry& entry)
{
    zip_int64_t index = -1;
    zip_uint32_t attributes = 0;
    if (entry.source.empty()) {
        index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        // For Unix entries the file mode sits in the upper 16 bits: folder mode 040700 is 0x41C0
        // and becomes 0x41C00000.
        attributes = (S_IFDIR | 0700u) << 16;
    } else {
        // Offset 0 and length -1 take the file from its start to its end.
        zip_source_t* source = zip_source_file(archive, entry.source.c_str(), 0, -1);
        if (!source)
            return zip_error_code_zip(zip_get_error(archive));
        index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // libzip takes over the source only when the add succeeds; until then it is ours to
            // free.
            zip_source_free(source);
            return zip_error_code_zip(zip_get_error(archive));
        }
        attributes = (S_IFREG | 0600u) << 16;
    }
    if (index < 0)
        return zip_error_code_zip(zip_get_error(archive));
    const auto at = static_cast<zip_uint64_t>(index);
    zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, attributes);
    zip_file_set_mtime(archive, at, entry.modified, 0);
    return 0;
}

} // namespace

std::optional<Error> pack(const QString& folder, const QString& archive)
{
    const QByteArray archivePath = QFile::encodeName(archive);
    std::vector<Entry> entries;
    walk(fs::path(QFile::encodeName(folder).toStdString()), "", entries);

    ::unlink(archivePath.constData());
    int openError = 0;
    // ZIP_EXCL makes the open fail if a file has appeared at the path since the unlink above.
    zip_t* zip = zip_open(archivePath.constData(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!zip)
        return packagingError(openError);
    for (const Entry& entry : entries) {
        if (const int code = add(zip, entry); code != 0) {
            // Frees the handle without writing; the error code was fetched before this, while the
            // handle still existed.
            zip_discard(zip);
            return packagingError(code);
        }
    }
    if (zip_close(zip) != 0) {
        const int code = zip_error_code_zip(zip_get_error(zip));
        // A failed zip_close() leaves the handle open, so it still has to be discarded, after its
        // error has been read.
        zip_discard(zip);
        ::unlink(archivePath.constData());
        return packagingError(code);
    }
    ::chmod(archivePath.constData(), 0600);
    return std::nullopt;
}

} // namespace kb::SupportArchive
