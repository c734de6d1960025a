#pragma once
// Axis-aligned rectangle by corner and size: viewports, GUI and texture areas.

template <class T>
class RectT
{
public:
  T x, y, width, height;

  constexpr RectT() : x(0), y(0), width(0), height(0) {}
  constexpr RectT(T inX, T inY, T inWidth, T inHeight) : x(inX), y(inY), width(inWidth), height(inHeight) {}

  T GetXMax() const { return x + width; }
  T GetYMax() const { return y + height; }
  bool IsEmpty() const { return width <= 0 || height <= 0; }

  bool operator==(const RectT& r) const { return x == r.x && y == r.y && width == r.width && height == r.height; }
  bool operator!=(const RectT& r) const { return !(*this == r); }

  bool Contains(T px, T py) const { return px >= x && px < x + width && py >= y && py < y + height; }

  // Shrinks this rectangle to its intersection with other; disjoint
  // rectangles give a zero width or height, never a negative one.
  void Clamp(const RectT& other)
  {
    const T right = x + width;
    const T bottom = y + height;
    const T otherRight = other.x + other.width;
    const T otherBottom = other.y + other.height;
    x = x > other.x ? x : other.x;
    y = y > other.y ? y : other.y;
    width = (right < otherRight ? right : otherRight) - x;
    height = (bottom < otherBottom ? bottom : otherBottom) - y;
    if (width < 0)
      width = 0;
    if (height < 0)
      height = 0;
  }

  template <class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(2);
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(width, "width");
    transfer.Transfer(height, "height");
  }
};

using Rectf = RectT<float>;
