#include "Runtime/Graphics/Transform/Transform.h"

Transform::Transform(MemLabelId label, ObjectCreationMode mode) : Component(label, mode), m_Children(kMemTransform)
{
}
