/*
 * Holds only the out-of-line definition of the login interface's virtual destructor.
 */
#include "services/loginservice.h"

namespace services {

LoginService::~LoginService() = default;

}  // namespace services
