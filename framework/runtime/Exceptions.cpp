/*
 * Implements Abort by throwing EAbort, so the caller's stack unwinds normally.
 */
#include "framework/runtime/Exceptions.h"

namespace Exceptions {

void Abort() { throw EAbort(); }

}  // namespace Exceptions
