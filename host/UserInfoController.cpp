#include "host/UserInfoController.h"

UserInfoController::~UserInfoController() = default;
