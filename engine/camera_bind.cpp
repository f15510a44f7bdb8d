// The script class CCamera. Script numbers are 32-bit floats: setters widen
// them to double, getters narrow the double back (engine/binding.h).
#include "engine/binding.h"
#include "engine/camera.h"

void CCamera::bind(xtal::Value cls) {
  binding::method<&CCamera::setScreenSize>(cls, "setScreenSize");
  binding::method<&CCamera::setPos>(cls, "setPos");
  binding::method<&CCamera::getX>(cls, "getX");
  binding::method<&CCamera::getY>(cls, "getY");
  binding::method<&CCamera::setProportion>(cls, "setProportion");
  binding::method<&CCamera::getProportion>(cls, "getProportion");
}
