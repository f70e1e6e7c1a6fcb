/*
 * Names each error kind with a string literal, so what() allocates nothing and its pointer stays
 * valid.
 */
#include "CoverProcessing.h"

namespace CoverProcessor {

const char *ProcessingError::what() const noexcept
{
    switch (m_kind) {
    case Kind::unreadableImage:
        return "unreadableImage";
    case Kind::encodingFailed:
        return "encodingFailed";
    }
    return "ProcessingError";
}

} // namespace CoverProcessor
