/*
 * Declares the message interface to scripts as abstract; Name is read-only, while Body and Type
 * can be set.
 */
#include "core/IMessage.h"

namespace mv {

void IMessage::Declare(TypeBuilder<IMessage>& t) {
    t.Module("Mistvale")
        .Abstract()
        .Property("Name", &IMessage::Name)
        .Property("Body", &IMessage::Body, &IMessage::SetBody)
        .Property("Type", &IMessage::Type, &IMessage::SetType)
        .Method("ToString", &IMessage::ToString);
}

}  // namespace mv
