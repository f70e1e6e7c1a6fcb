/*
 * Rethrows a captured exception to read its text; Error is caught first because it is also a
 * std::exception.
 */
#include "StoreBackend.h"

QString StoreBackend::errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error &storeError) {
        return storeError.message();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
