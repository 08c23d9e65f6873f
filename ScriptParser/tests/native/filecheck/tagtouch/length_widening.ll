; A 32-bit memset length widens to tag_touch's 64-bit size.
; CHECK: ; tag_touch: instrumented 1 store(s)
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-unknown-linux-gnu"

declare void @tag_touch(i8*, i64)
declare void @llvm.memset.p0i8.i32(i8*, i8, i32, i1)

; CHECK-LABEL: define void @fill(i8* %p, i32 %n)
; CHECK-NEXT: [[L:%[0-9]+]] = zext i32 %n to i64
; CHECK-NEXT: call void @tag_touch(i8* %p, i64 [[L]])
; CHECK-NEXT: call void @llvm.memset.p0i8.i32
define void @fill(i8* %p, i32 %n) {
  call void @llvm.memset.p0i8.i32(i8* %p, i8 1, i32 %n, i1 false)
  ret void
}
