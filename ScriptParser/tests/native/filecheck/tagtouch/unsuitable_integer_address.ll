; CHECK: ; tag_touch: instrumented 0 store(s)
; CHECK: declare void @tag_touch(i64, i64)
; CHECK-NOT: call void @tag_touch
; CHECK-NOT: inaccessiblememonly
target triple = "x86_64-unknown-linux-gnu"

declare void @tag_touch(i64, i64)

define void @write(i32* %p) {
  store i32 1, i32* %p
  ret void
}
