// Small integer helpers shared by the page drawing and printing code.
#pragma once

// The greatest common divisor by Euclid's algorithm; Gcd(a, 0) is a.  Used to
// reduce scale fractions (twips per inch against dots per inch) before they
// multiply.
inline long long Gcd(long long a, long long b)
{
    while (b) {
        long long t = a % b;
        a = b;
        b = t;
    }
    return a;
}
