; emptyc
