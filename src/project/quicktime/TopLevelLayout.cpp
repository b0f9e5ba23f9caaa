#include "project/quicktime/TopLevelLayout.h"

#include "project/quicktime/Box.h"

#include <algorithm>
#include <array>

namespace kb::QuickTime {
namespace {

// Far beyond any real movie (a 10-hour recording has a few thousand fragments); keeps
// a file of tiny boxes from tying the scan up.
constexpr std::size_t kMaxTopLevelBoxes = 4'000'000;

} // namespace

std::optional<TopLevelLayout> TopLevelLayout::scan(const MovieFile& file, QString& error)
{
    TopLevelLayout layout;
    layout.fileSize = file.size();
    std::uint64_t position = 0;
    while (position < layout.fileSize) {
        const std::uint64_t left = layout.fileSize - position;
        if (left < 8) {
            layout.tail = BrokenTail{position, left};
            break;
        }
        std::array<std::uint8_t, 16> head{};
        const std::size_t headLength = std::size_t(std::min<std::uint64_t>(left, head.size()));
        if (!file.read(position, std::span(head).first(headLength), error))
            return std::nullopt;
        QString headerError;
        bool cutOff = false;
        const auto header = readBoxHeader(std::span(head).first(headLength), left, headerError, &cutOff);
        if (!header) {
            // A header that is cut off or claims more than the file holds is where a
            // crash stopped the writing; any other impossible header is damage.
            if (!cutOff) {
                error = QStringLiteral("at byte %1: %2").arg(position).arg(headerError);
                return std::nullopt;
            }
            layout.tail = BrokenTail{position, left};
            break;
        }
        if (layout.boxes.size() >= kMaxTopLevelBoxes) {
            error = QStringLiteral("too many top-level boxes");
            return std::nullopt;
        }
        TopLevelBox box{header->type, position, header->size, header->headerSize, header->sizeWasZero, {}};
        std::copy_n(head.begin(), std::min<std::uint64_t>(header->size, head.size()), box.head.begin());
        layout.boxes.push_back(box);
        position += header->size;
    }
    return layout;
}

std::vector<const TopLevelBox*> TopLevelLayout::ofType(FourCC type) const
{
    std::vector<const TopLevelBox*> found;
    for (const auto& box : boxes)
        if (box.type == type)
            found.push_back(&box);
    return found;
}

const TopLevelBox* TopLevelLayout::boxHolding(std::uint64_t offset, std::uint64_t length) const
{
    // Boxes are in file order, so the candidate is the last one starting at or before offset.
    auto it = std::upper_bound(boxes.begin(), boxes.end(), offset,
                               [](std::uint64_t value, const TopLevelBox& box) { return value < box.offset; });
    if (it == boxes.begin())
        return nullptr;
    const TopLevelBox& box = *(it - 1);
    if (offset < box.bodyOffset() || offset > box.end() || length > box.end() - offset)
        return nullptr;
    return &box;
}

} // namespace kb::QuickTime
