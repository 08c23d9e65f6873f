; A tag_touch that does not take (pointer, integer) turns the
; instrumentation off: no call, no attributes.
; CHECK: ; tag_touch: instrumented 0 store(s)
; CHECK: declare void @tag_touch(i8*, i64, i32)
; CHECK-NOT: call void @tag_touch
; CHECK-NOT: inaccessiblememonly
target triple = "x86_64-unknown-linux-gnu"

declare void @tag_touch(i8*, i64, i32)

define void @write(i32* %p) {
  store i32 1, i32* %p
  ret void
}
