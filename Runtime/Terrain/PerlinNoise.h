#pragma once
// The engine's two-dimensional noise: Ken Perlin's improved noise in the
// plane z = 0. Detail placement, the tree renderer's wind and the scripts'
// Mathf.PerlinNoise all read it, so its float rounding is part of what they
// produce and must not change.

// Noise at (|x|, |y|): symmetric about both axes, 0 at integer coordinates.
// Any float is accepted (infinity and NaN give NaN); the lattice repeats
// every 256 units.
float PerlinNoise(float x, float y);
