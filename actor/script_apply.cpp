// What each motion-script command does to a live actor: IScript::apply of the
// ten command classes.
#include "actor/script.h"

void CScriptImg::apply(CActor&) const {}
void CScriptMove::apply(CActor&) const {}
void CScriptHit::apply(CActor&) const {}
void CScriptScaling::apply(CActor&) const {}
void CScriptRotation::apply(CActor&) const {}
void CScriptBlend::apply(CActor&) const {}
void CScriptTransition::apply(CActor&) const {}
void CScriptSE::apply(CActor&) const {}
void CScriptXtal::apply(CActor&) const {}
void CScriptExit::apply(CActor&) const {}
