; memset, memcpy and memmove: the destination as written and the length in
; the width of tag_touch's size parameter (here 32 bits: 64-bit lengths are
; truncated). A memcpy into a local is left alone; a store of zero bytes
; gets no call.
; CHECK: ; tag_touch: instrumented 3 store(s)
target datalayout = "e-m:e-p:32:32-p270:32:32-p271:32:32-p272:64:64-f64:32:64-f80:32-n8:16:32-S128"
target triple = "i686-unknown-linux-gnu"

declare void @tag_touch(i8*, i32)
declare void @llvm.memset.p0i8.i64(i8*, i8, i64, i1)
declare void @llvm.memcpy.p0i8.p0i8.i32(i8*, i8*, i32, i1)
declare void @llvm.memmove.p0i8.p0i8.i32(i8*, i8*, i32, i1)

; CHECK-LABEL: define void @fill(i8* %p, i64 %n)
; CHECK-NEXT: [[L:%[0-9]+]] = trunc i64 %n to i32
; CHECK-NEXT: call void @tag_touch(i8* %p, i32 [[L]])
; CHECK-NEXT: call void @llvm.memset.p0i8.i64(i8* %p, i8 0, i64 %n, i1 false)
define void @fill(i8* %p, i64 %n) {
  call void @llvm.memset.p0i8.i64(i8* %p, i8 0, i64 %n, i1 false)
  ret void
}

; CHECK-LABEL: define void @copies(i8* %to, i8* %from)
; CHECK-NEXT: %local = alloca [8 x i8]
; CHECK-NEXT: %bytes = getelementptr [8 x i8], [8 x i8]* %local, i32 0, i32 0
; CHECK-NEXT: call void @llvm.memcpy.p0i8.p0i8.i32(i8* %bytes
; CHECK-NEXT: call void @tag_touch(i8* %to, i32 8)
; CHECK-NEXT: call void @llvm.memcpy.p0i8.p0i8.i32(i8* %to
; CHECK-NEXT: call void @tag_touch(i8* %to, i32 4)
; CHECK-NEXT: call void @llvm.memmove.p0i8.p0i8.i32(i8* %to
define void @copies(i8* %to, i8* %from) {
  %local = alloca [8 x i8]
  %bytes = getelementptr [8 x i8], [8 x i8]* %local, i32 0, i32 0
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* %bytes, i8* %from, i32 8, i1 false)
  call void @llvm.memcpy.p0i8.p0i8.i32(i8* %to, i8* %from, i32 8, i1 false)
  call void @llvm.memmove.p0i8.p0i8.i32(i8* %to, i8* %from, i32 4, i1 false)
  ret void
}

; CHECK-LABEL: define void @empty({}* %p)
; CHECK-NEXT: store {} zeroinitializer, {}* %p
define void @empty({}* %p) {
  store {} zeroinitializer, {}* %p
  ret void
}
