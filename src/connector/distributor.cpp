#include "distributor_p.h"

namespace Corvane {

Distributor::~Distributor() = default;

} // namespace Corvane
