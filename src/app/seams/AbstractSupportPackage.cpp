/*
 * Stores the flow's state for a derived class; kind and detail are compared together, so a second
 * failure with another text still notifies.
 */
#include "app/seams/AbstractSupportPackage.h"

namespace kb {

AbstractSupportPackage::AbstractSupportPackage(QObject* parent)
    : QObject(parent)
{
}

AbstractSupportPackage::~AbstractSupportPackage() = default;

void AbstractSupportPackage::setState(State state)
{
    if (state == state_)
        return;
    state_ = std::move(state);
    emit stateChanged();
}

} // namespace kb
