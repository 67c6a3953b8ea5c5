#!/usr/bin/env python3
"""Expected conversions of calibrat.dat, computed independently of the C++ code: curves are
evaluated in Lagrange form and the concentration systems solved by Gaussian elimination.
Writes expected_conversions.txt: one case per line,
  led1 led2 led3 p1 p2 p3 turb pturb temperature cond pcond sensitivity -> r1 r2 r3 rturb rcond
"""
import math

blank = [10.0, 12.0, 8.0, 5.0]
cal = {  # detector k (LED1, LED2, LED3, TURB) -> readings of solutions 0..6
    0: [10.0, 1010.0, 150.0, 60.0, 12.0, 20.0, 95.0],
    1: [12.0, 112.0, 812.0, 72.0, 13.5, 22.0, 100.0],
    2: [8.0, 58.0, 98.0, 608.0, 9.0, 15.0, 70.0],
    3: [5.0, 6.0, 5.5, 5.2, 25.0, 205.0, 2005.0],
}
curves = {0: [(-9.0, 20.0), (-8.0, 90.0), (-7.0, 1010.0)], 1: [(-8.5, 500.0)],
          2: [(-9.0, 18.0), (-7.5, 408.0)]}
ssss = 100.0
condcal, tref, cpc1, cpc2 = 1.05, 25.0, 0.021, 0.0001
condnl = [0.01, 1.0, 0.002]


def lagrange(points, x):
    total = 0.0
    for i, (xi, yi) in enumerate(points):
        term = yi
        for j, (xj, _) in enumerate(points):
            if j != i:
                term *= (x - xj) / (xi - xj)
        total += term
    return total


def solve(matrix, rhs):
    n = len(rhs)
    a = [row[:] + [rhs[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(n):
            if r != col:
                f = a[r][col] / a[col][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [a[i][n] / a[i][i] for i in range(n)]


C = [[cal[i][j] - cal[i][0] for j in (1, 2, 3)] for i in range(3)]
T = [math.log10(cal[3][4 + j] - blank[3]) for j in range(3)]
crosstalk = {k: [(T[j], math.log10(cal[k][4 + j] - blank[k])) for j in range(3)] for k in range(3)}
turbidity_curve = [(T[0], 0.0), (T[1], 1.0), (T[2], 2.0)]
dye_points = {k: [(math.log10(b - blank[k]), a) for a, b in pts] for k, pts in curves.items()}


def convert(led, present, turb, pturb, temperature, cond, pcond, sensitivity):
    v = list(led)
    results = [0.01, 0.01, 0.01]
    rturb = rcond = None
    if pturb:
        r = turb - blank[3]
        if r < 0:
            r = 0.01
        L = -20.0 if r == 0 else math.log10(r)
        for k in range(3):
            if present[k]:
                v[k] = led[k] - blank[k] - 10 ** lagrange(crosstalk[k], L) * sensitivity
                if v[k] < 0:
                    v[k] = 0.01
        rturb = 10 ** lagrange(turbidity_curve, L)
    if pcond:
        dT = temperature - tref
        s = condcal / (cpc2 * dT * dT + cpc1 * dT + 1.0) * cond
        Ls = math.log10(s) if s > 0 else 0.0
        rcond = 10 ** (condnl[0] + condnl[1] * Ls + condnl[2] * Ls * Ls)
    idx = [k for k in range(3) if present[k]]
    if len(idx) == 1:
        k = idx[0]
        results[k] = ssss * v[k] / C[k][k]
        if len(curves[k]) >= 2 and v[k] > 0:
            results[k] = 10 ** (lagrange(dye_points[k], math.log10(v[k])) + 9)
    elif idx:
        sub = [[C[i][j] for j in idx] for i in idx]
        x = solve(sub, [v[i] for i in idx])
        for k, value in zip(idx, x):
            results[k] = ssss * value
    limits = [0.0105, 0.1, 0.1]
    for k in range(3):
        if present[k] and results[k] < limits[k]:
            results[k] = limits[k]
    if rturb is not None and rturb <= 0.1:
        rturb = 0.1
    if rcond is not None and rcond <= 0.1:
        rcond = 0.1
    return results, rturb, rcond


cases = [
    ((520.0, 300.0, 200.0), (1, 1, 1), 60.0, 1, 14.0, 480.0, 1, 1.0),
    ((520.0, 300.0, 200.0), (1, 1, 1), 0.0, 0, 14.0, 0.0, 0, 1.0),
    ((400.0, 0.0, 0.0), (1, 0, 0), 40.0, 1, 20.0, 0.0, 1, 1.0),
    ((0.0, 350.0, 0.0), (0, 1, 0), 0.0, 0, 20.0, 800.0, 1, 1.0),
    ((0.0, 0.0, 250.0), (0, 0, 1), 90.0, 1, 8.0, 0.0, 0, 2.0),
    ((300.0, 420.0, 0.0), (1, 1, 0), 30.0, 1, 25.0, 350.0, 1, 0.5),
    ((0.0, 420.0, 330.0), (0, 1, 1), 0.0, 0, 25.0, 0.0, 0, 1.0),
    ((260.0, 0.0, 330.0), (1, 0, 1), 75.0, 1, 12.0, 0.0, 0, 0.0),
    ((520.0, 300.0, 200.0), (1, 1, 1), 5.0, 1, 14.0, 0.0, 0, 1.0),
    ((9.0, 11.0, 7.0), (1, 1, 1), 3.0, 1, 14.0, 0.0, 0, 1.0),
]

with open("expected_conversions.txt", "w") as out:
    for led, present, turb, pturb, temperature, cond, pcond, sensitivity in cases:
        r, rt, rc = convert(led, present, turb, pturb, temperature, cond, pcond, sensitivity)
        fields = list(led) + list(present) + [turb, pturb, temperature, cond, pcond, sensitivity]
        results = r + [rt if rt is not None else 0.0, rc if rc is not None else 0.0]
        out.write(" ".join(repr(float(f)) for f in fields) + " -> " +
                  " ".join(repr(x) for x in results) + "\n")
