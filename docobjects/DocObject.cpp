/*
 * Manages a document object's fields through one reset routine, ClearFields. It drops the payload
 * and every cached image and sets all fields to defaults. Init and Reset differ only in the id and
 * warp mode key they leave (1 and 0 versus 0 and 255). Each Init* call runs SetCommon, which
 * starts from Init, then attaches a copied payload only when the type is one that holds that
 * record.
 */
#include "docobjects/DocObject.h"

#include <cstring>
#include <memory>

// type and next are set here and again by ClearFields, so no field is read before it is set.
DocObject::DocObject() : type(0), next(nullptr)
{
    ClearFields(1, 0);
}

DocObject::~DocObject()
{
    // Destruction goes through Reset, so the payload and caches are released there.
    Reset();
}

void DocObject::ClearFields(int32_t newId, uint8_t newWarpModeKey)
{
    payload.Reset();
    // Only the link is cleared; the object it pointed to is left untouched.
    next = nullptr;
    type = 0;
    id = newId;
    rect = RECT{0, 0, 0, 0};
    shadow = 0;
    shadowColour = 0;
    // 255 is the starting opacity.
    opacity = 255;
    angle = 0.0f;
    locked = 0;
    hidden = 0;
    memset(furtherBytes, 0, sizeof(furtherBytes));
    furtherValues[0] = 0;
    furtherValues[1] = 0;
    shadowCache.Destroy();
    displayCache.Destroy();
    displayCacheWidth = 0;
    displayCacheHeight = 0;
    rotatedShadowCache.Destroy();
    rotatedDisplayCache.Destroy();
    cacheAngle = 0.0f;
    unwarpedCache.Destroy();
    // Every warp key starts at -1.
    for (int16_t& k : warpKey)
        k = -1;
    warpModeKey = newWarpModeKey;
}

DocObject& DocObject::Init()
{
    ClearFields(1, 0);
    return *this;
}

void DocObject::Reset()
{
    ClearFields(0, 255);
}

void DocObject::SetCommon(int32_t newType, int32_t newId, const RECT& newRect, uint8_t newShadow,
                          uint32_t newShadowColour, uint8_t newOpacity, float newAngle)
{
    // Init runs first, so a previous payload, caches, flags, further values and warp keys never
    // survive into the new state.
    Init();
    type = newType;
    id = newId;
    rect = newRect;
    shadow = newShadow;
    shadowColour = newShadowColour;
    opacity = newOpacity;
    angle = newAngle;
}

namespace {

// A payload is attached only under a type that names its record, so that PayloadAs always
// finds it as what it is.
template <class T, class... Rule>
std::unique_ptr<T> CopiedPayload(int32_t type, const T* source, Rule... rule)
{
    // With a null source or a type that does not hold T, the result is null, and the object keeps
    // the empty payload that SetCommon left.
    if (!source || !DocObject::HoldsPayload<T>(type))
        return nullptr;
    auto made = std::make_unique<T>();
    // No caller in this file passes a rule, so the plain copy applies.
    CopyPayload(*made, *source, rule...);
    return made;
}

}  // namespace

DocObject& DocObject::InitPicture(int32_t newType, int32_t newId, const RECT& newRect, uint8_t newShadow,
                                  uint32_t newShadowColour, uint8_t newOpacity, float newAngle,
                                  const PicturePayload* source)
{
    SetCommon(newType, newId, newRect, newShadow, newShadowColour, newOpacity, newAngle);
    // Pictures leave warpModeKey at 255 instead of the 0 that Init sets.
    warpModeKey = 255;
    payload = CopiedPayload(newType, source);
    return *this;
}

DocObject& DocObject::InitImageText(int32_t newType, int32_t newId, const RECT& newRect, uint8_t newShadow,
                                    uint32_t newShadowColour, uint8_t newOpacity, float newAngle,
                                    const ImageTextPayload* source)
{
    SetCommon(newType, newId, newRect, newShadow, newShadowColour, newOpacity, newAngle);
    payload = CopiedPayload(newType, source);
    return *this;
}

DocObject& DocObject::InitText(int32_t newType, int32_t newId, const RECT& newRect, uint8_t newShadow,
                               uint32_t newShadowColour, uint8_t newOpacity, float newAngle, const TextPayload* source)
{
    SetCommon(newType, newId, newRect, newShadow, newShadowColour, newOpacity, newAngle);
    payload = CopiedPayload(newType, source);
    return *this;
}

DocObject& DocObject::InitCallout(int32_t newType, int32_t newId, const RECT& newRect, uint8_t newShadow,
                                  uint32_t newShadowColour, uint8_t newOpacity, const CalloutPayload* source)
{
    // Callouts take no angle argument and always get 0.
    SetCommon(newType, newId, newRect, newShadow, newShadowColour, newOpacity, 0.0f);
    payload = CopiedPayload(newType, source);
    return *this;
}

DocObject& DocObject::InitCurveImage(int32_t newType, int32_t newId, const RECT& newRect, uint8_t newShadow,
                                     uint32_t newShadowColour, uint8_t newOpacity, const CurveImagePayload* source)
{
    // Curve images likewise always get angle 0.
    SetCommon(newType, newId, newRect, newShadow, newShadowColour, newOpacity, 0.0f);
    payload = CopiedPayload(newType, source);
    return *this;
}
