/*
 * Supplies the translated names of a session's sub-folders and checks relative paths before they
 * are joined to the session folder. The accessors share one table that `names` fills on first use,
 * so a translator must be installed before then or the source texts stay for the whole process.
 * The path check works on the text alone and does not touch the disk.
 */
#include "project/SessionFolders.h"

#include <QCoreApplication>

namespace kb::SessionFolders {

namespace {

struct Names {
    std::string videoISO;
    std::string program;
    std::string audioISO;
    std::string markers;
    std::string projects;
};

std::string translated(const char* english)
{
    return QCoreApplication::translate("SessionFolders", english).toStdString();
}

const Names& names()
{
    // The order must match the fields of `Names`. QT_TRANSLATE_NOOP only marks each literal for
    // the translation tools; the lookup happens in `translated`.
    static const Names computed{
        translated(QT_TRANSLATE_NOOP("SessionFolders", "Video ISO")),
        translated(QT_TRANSLATE_NOOP("SessionFolders", "Program")),
        translated(QT_TRANSLATE_NOOP("SessionFolders", "Audio ISO")),
        translated(QT_TRANSLATE_NOOP("SessionFolders", "Markers")),
        translated(QT_TRANSLATE_NOOP("SessionFolders", "Project files")),
    };
    return computed;
}

} // namespace

const std::string& videoISO() { return names().videoISO; }
const std::string& program() { return names().program; }
const std::string& audioISO() { return names().audioISO; }
const std::string& markers() { return names().markers; }
const std::string& projects() { return names().projects; }

std::array<std::string, 3> all()
{
    return {videoISO(), program(), audioISO()};
}

bool isContainedRelativePath(std::string_view relativePath)
{
    if (relativePath.empty() || relativePath.front() == '/')
        return false;
    std::size_t start = 0;
    // Checks whole components: "a/../b" fails at its second one, while "a..b" passes. The `<=`
    // lets a trailing slash give one last, empty component.
    while (start <= relativePath.size()) {
        std::size_t end = relativePath.find('/', start);
        if (end == std::string_view::npos)
            end = relativePath.size();
        if (relativePath.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::filesystem::path> resolve(const std::filesystem::path& sessionFolder, std::string_view relativePath)
{
    if (!isContainedRelativePath(relativePath))
        return std::nullopt;
    return sessionFolder / std::filesystem::path(std::string(relativePath));
}

} // namespace kb::SessionFolders
