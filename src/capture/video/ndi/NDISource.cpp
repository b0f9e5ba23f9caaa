#include "capture/video/ndi/NDISource.h"

namespace kb {

std::optional<Error> NDISource::start()
{
    return Error{QString::fromLatin1(kErrorDomain), 1,
                 QStringLiteral("NDI source \u201c%1\u201d cannot be received: the NDI runtime is not installed.")
                     .arg(sourceName_)};
}

} // namespace kb
