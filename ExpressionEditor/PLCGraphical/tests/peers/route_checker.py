#!/usr/bin/python3
"""Independent check of wire routes of the graphical editor.

Reads from stdin a JSON array of cases:
    {"elements": [[x, y, w, h], ...],   # element rectangles in scene coordinates
     "start": [x, y], "end": [x, y],
     "route": [[x, y], ...]}            # the points of the route under test
and writes to stdout a JSON array with one list of problems per case (empty
when the route is sound).

Rules checked:
  * the route runs from the start point to the end point;
  * below a distance of 1 it is the zero-length line at the start;
  * a route that is not the straight start-end line has only horizontal and
    vertical segments and passes the clearance rules: no segment hits an
    obstacle (margin 6, the plain rectangle when the margin holds an end
    point; a first/last segment may touch an obstacle whose border holds its
    end point), no two non-adjacent segments cross or run along each other
    away from their end points (for segments on one line: the middle of
    their common stretch is farther than 0.25 from all four end points);
  * the route is the first clear candidate of the fixed try order, and the
    straight line only when no candidate is clear.
"""

import json
import math
import sys

MARGIN = 6.0
EDGE_OFFSET = 2.0
MIN_SPAN = 8.0
ANCHOR_TOL = 0.5
POINT_TOL = 0.25
RANGE_TOL = 0.1
PAIR_LIMIT = 2000
FALLBACK_OFFSETS = (-30.0, -20.0, -10.0, 10.0, 20.0, 30.0, -50.0, 50.0)


def fuzzy_eq(a, b):
    return abs(a - b) * 1e12 <= min(abs(a), abs(b))


def dist(p, q):
    return math.hypot(p[0] - q[0], p[1] - q[1])


class Rect:
    def __init__(self, x, y, w, h):
        self.left, self.top, self.w, self.h = x, y, w, h

    @property
    def right(self):
        return self.left + self.w

    @property
    def bottom(self):
        return self.top + self.h

    def grown(self, d):
        return Rect(self.left - d, self.top - d, self.w + 2 * d, self.h + 2 * d)

    def contains(self, p):
        if self.w <= 0 or self.h <= 0:
            return False
        return self.left <= p[0] <= self.right and self.top <= p[1] <= self.bottom


def segment_hits_rect(p1, p2, r):
    if fuzzy_eq(p1[1], p2[1]):
        return (r.top <= p1[1] <= r.bottom
                and max(p1[0], p2[0]) >= r.left and min(p1[0], p2[0]) <= r.right)
    if fuzzy_eq(p1[0], p2[0]):
        return (r.left <= p1[0] <= r.right
                and max(p1[1], p2[1]) >= r.top and min(p1[1], p2[1]) <= r.bottom)
    return False


def on_border(a, r):
    t = ANCHOR_TOL
    in_y = r.top - t <= a[1] <= r.bottom + t
    in_x = r.left - t <= a[0] <= r.right + t
    return ((abs(a[0] - r.left) <= t and in_y) or (abs(a[0] - r.right) <= t and in_y)
            or (abs(a[1] - r.top) <= t and in_x) or (abs(a[1] - r.bottom) <= t and in_x))


def bounded_intersection(a1, a2, b1, b2):
    """Crossing point of two segments when it lies within both, else None."""
    ax, ay = a2[0] - a1[0], a2[1] - a1[1]
    bx, by = b1[0] - b2[0], b1[1] - b2[1]
    cx, cy = a1[0] - b1[0], a1[1] - b1[1]
    den = ay * bx - ax * by
    if den == 0 or not math.isfinite(den):
        return None
    rec = 1.0 / den
    na = (by * cx - bx * cy) * rec
    if na < 0 or na > 1:
        return None
    nb = (ax * cy - ay * cx) * rec
    if nb < 0 or nb > 1:
        return None
    return (a1[0] + ax * na, a1[1] + ay * na)


def far_from_all(p, ends):
    return all(dist(p, e) > POINT_TOL for e in ends)


def segments_overlap(a1, a2, b1, b2):
    ends = (a1, a2, b1, b2)
    x = bounded_intersection(a1, a2, b1, b2)
    if x is not None:
        return far_from_all(x, ends)
    if (fuzzy_eq(a1[1], a2[1]) and fuzzy_eq(b1[1], b2[1]) and fuzzy_eq(a1[1], b1[1])):
        lo = max(min(a1[0], a2[0]), min(b1[0], b2[0]))
        hi = min(max(a1[0], a2[0]), max(b1[0], b2[0]))
        if hi - lo > POINT_TOL and far_from_all(((lo + hi) / 2, a1[1]), ends):
            return True
    if fuzzy_eq(a1[0], a2[0]) and fuzzy_eq(b1[0], b2[0]):
        if not fuzzy_eq(a1[0], b1[0]):
            return False
        lo = max(min(a1[1], a2[1]), min(b1[1], b2[1]))
        hi = min(max(a1[1], a2[1]), max(b1[1], b2[1]))
        if hi - lo <= POINT_TOL:
            return False
        return far_from_all((a1[0], (lo + hi) / 2), ends)
    return False


def path_problem(pts, obstacles, s, e):
    """Why a route is blocked, or None when it is clear."""
    n = len(pts)
    for k in range(1, n):
        p, q = pts[k - 1], pts[k]
        for idx, r in enumerate(obstacles):
            if not segment_hits_rect(p, q, r):
                continue
            if k == 1 and dist(p, s) <= POINT_TOL and on_border(p, r):
                continue
            if k == n - 1 and dist(q, e) <= POINT_TOL and on_border(q, r):
                continue
            return "segment %d %s-%s hits obstacle %d" % (k, p, q, idx)
    for a in range(1, n):
        for i in range(a + 2, n):
            if segments_overlap(pts[a - 1], pts[a], pts[i - 1], pts[i]):
                return "segments %d and %d cross or overlap" % (a, i)
    return None


def obstacles_for(elements, s, e):
    out = []
    for r in elements:
        m = r.grown(MARGIN)
        out.append(r if (m.contains(s) or m.contains(e)) else m)
    return out


def candidates_outside(values, lo, hi):
    outside = [v for v in values if v < lo - RANGE_TOL or v > hi + RANGE_TOL]
    inside = [v for v in values if not (v < lo - RANGE_TOL or v > hi + RANGE_TOL)]
    return outside + inside


def expected_route(elements, s, e):
    """The route the fixed try order finds first, the straight line if none."""
    if dist(s, e) < 1:
        return [s, s]
    obs = obstacles_for(elements, s, e)
    xs = [s[0], e[0]]
    ys = [s[1], e[1]]
    for r in obs:
        xs += [r.left - EDGE_OFFSET, r.right + EDGE_OFFSET]
        ys += [r.top - EDGE_OFFSET, r.bottom + EDGE_OFFSET]
    mid_x = (s[0] + e[0]) / 2
    mid_y = (s[1] + e[1]) / 2

    def vert(x):
        return [s, (x, s[1]), (x, e[1]), e]

    def horz(y):
        return [s, (s[0], y), (e[0], y), e]

    def clear(pts):
        return path_problem(pts, obs, s, e) is None

    tries = []
    if abs(e[0] - s[0]) > MIN_SPAN:
        tries.append(vert(mid_x))
    if abs(e[1] - s[1]) > MIN_SPAN:
        tries.append(horz(mid_y))
    tries += [vert(x) for x in xs]
    tries += [horz(y) for y in ys]
    for pts in tries:
        if clear(pts):
            return pts
    x2 = candidates_outside(xs, min(s[0], e[0]), max(s[0], e[0]))
    y2 = candidates_outside(ys, min(s[1], e[1]), max(s[1], e[1]))
    failed = 0
    for x in x2:
        for y in y2:
            pts = [s, (x, s[1]), (x, y), (e[0], y), e]
            if clear(pts):
                return pts
            pts = [s, (s[0], y), (x, y), (x, e[1]), e]
            if clear(pts):
                return pts
            failed += 1
            if failed > PAIR_LIMIT:
                break
        if failed > PAIR_LIMIT:
            break
    tries = [vert(mid_x), horz(mid_y)]
    tries += [vert(mid_x + d) for d in FALLBACK_OFFSETS]
    tries += [horz(mid_y + d) for d in FALLBACK_OFFSETS]
    for pts in tries:
        if clear(pts):
            return pts
    return [s, e]


def same_point(p, q):
    return abs(p[0] - q[0]) <= 1e-9 and abs(p[1] - q[1]) <= 1e-9


def check(case):
    elements = [Rect(*r) for r in case["elements"]]
    s = tuple(case["start"])
    e = tuple(case["end"])
    route = [tuple(p) for p in case["route"]]
    problems = []
    if len(route) < 2:
        return ["route has fewer than two points"]
    if not same_point(route[0], s):
        problems.append("route starts at %s, not at %s" % (route[0], s))
    if dist(s, e) < 1:
        if len(route) != 2 or not same_point(route[1], s):
            problems.append("short distance: expected the zero-length line at the start")
        return problems
    if not same_point(route[-1], e):
        problems.append("route ends at %s, not at %s" % (route[-1], e))
    straight = len(route) == 2
    if not straight:
        for k in range(1, len(route)):
            p, q = route[k - 1], route[k]
            if not (fuzzy_eq(p[0], q[0]) or fuzzy_eq(p[1], q[1])):
                problems.append("segment %d %s-%s is not orthogonal" % (k, p, q))
        why = path_problem(route, obstacles_for(elements, s, e), s, e)
        if why:
            problems.append(why)
    want = expected_route(elements, s, e)
    if len(want) != len(route) or not all(same_point(a, b) for a, b in zip(want, route)):
        problems.append("expected route %s, got %s" % (want, route))
    return problems


def main():
    cases = json.load(sys.stdin)
    json.dump([check(c) for c in cases], sys.stdout)


if __name__ == "__main__":
    main()
