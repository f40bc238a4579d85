/*
 * Implements Abort as a plain throw of EAbort, never returning.
 */
#include "framework/runtime/core/Exceptions.h"

namespace Exceptions {

void Abort() { throw EAbort(); }

}  // namespace Exceptions
